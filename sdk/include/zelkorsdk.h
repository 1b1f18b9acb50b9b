// The SDK's exported functions, enumerations and records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#if defined(ZELKORSDK_BUILD)
#define ZK_EXPORT __declspec(dllexport)
#else
#define ZK_EXPORT __declspec(dllimport)
#endif
#else
#define ZK_EXPORT __attribute__((visibility("default")))
#endif

// Log levels; the values are those of the logging library.
enum ZK_LOG_LEVEL : int32_t {
  ZK_LOG_LEVEL_TRACE = 0,
  ZK_LOG_LEVEL_DEBUG = 1,
  ZK_LOG_LEVEL_INFO = 2,
  ZK_LOG_LEVEL_WARN = 3,
  ZK_LOG_LEVEL_ERROR = 4,
  ZK_LOG_LEVEL_CRITICAL = 5,
  ZK_LOG_LEVEL_OFF = 6,
};

// Receives every written line, formatted, without its line end. `message` is valid only during the call.
// The callback must not log through the SDK nor call the log exports.
typedef void (*ZkLogCallback)(ZK_LOG_LEVEL level, const char* message, void* user);

// Pixel format of a stream or a frame.
enum ZK_IMAGE_FORMAT : int32_t {
  ZK_IMAGE_FORMAT_NONE = 0,
  ZK_IMAGE_FORMAT_YUY2 = 1,
  ZK_IMAGE_FORMAT_UYVY = 2,
  ZK_IMAGE_FORMAT_NV12 = 3,
  ZK_IMAGE_FORMAT_MJPG = 4,
  ZK_IMAGE_FORMAT_BGRA = 5,
  ZK_IMAGE_FORMAT_BGRX = 6,
  ZK_IMAGE_FORMAT_BGR = 7,
  ZK_IMAGE_FORMAT_RGB16 = 8,
  ZK_IMAGE_FORMAT_RGB = 9,
};

// One stream format of a camera.
struct ZkFormat {
  uint8_t mediatypeIdx;  // index of the native media type it was read from
  uint16_t width;
  uint16_t height;
  uint16_t framerate;  // frames per second, rounded toward zero
  ZK_IMAGE_FORMAT format;
};

// Speed of the USB port a camera runs on; the first four are the hub's connection speed codes.
enum ZK_USB_DEVICE_SPEED : int32_t {
  ZK_USB_DEVICE_SPEED_LOW = 0,
  ZK_USB_DEVICE_SPEED_FULL = 1,
  ZK_USB_DEVICE_SPEED_HIGH = 2,
  ZK_USB_DEVICE_SPEED_SUPER = 3,
  ZK_USB_DEVICE_SPEED_UNKNOWN = 5,
};

// The camera's physical interface.
enum ZK_CAMERA_INTERFACE_TYPE : int32_t {
  ZK_CAMERA_INTERFACE_TYPE_USB = 0,
  ZK_CAMERA_INTERFACE_TYPE_MIPI_CSI2 = 1,
  ZK_CAMERA_INTERFACE_TYPE_ETHERNET = 2,
};

// The product family of a device, from the configuration's product lists.
enum ZK_CAMERA_PRODUCT_TYPE : int32_t {
  ZK_CAMERA_PRODUCT_TYPE_NONE = 0,
  ZK_CAMERA_PRODUCT_TYPE_GENERIC = 1,
  ZK_CAMERA_PRODUCT_TYPE_UCB = 2,
  ZK_CAMERA_PRODUCT_TYPE_UCA = 3,
  ZK_CAMERA_PRODUCT_TYPE_UCC = 5,
  ZK_CAMERA_PRODUCT_TYPE_RECOVERY = 6,
};

// One video capture device as the device list found it.
struct ZkDeviceInfo {
  int32_t index;  // position in the platform's enumeration of that pass
  ZK_CAMERA_INTERFACE_TYPE interfaceType;
  ZK_CAMERA_PRODUCT_TYPE productType;
  std::string name;          // friendly name (UTF-8)
  std::string path;          // symbolic link (UTF-8)
  std::string locationPath;  // USB location path; empty when unknown
  std::string deviceName;    // friendly name again; what the device exports return
  std::string hardwareId;    // e.g. "vid_04b4&pid_00f3"
  std::string serialNumber;  // empty when unknown
  uint16_t vid;
  uint16_t pid;
  uint8_t reserved[8];
  int32_t reservedInt;
};

// Result of the frame operations; other negative values are platform error codes of a refused request.
enum ZK_CAPTURE_RESULT : int32_t {
  ZK_CAPTURE_RESULT_OK = 0,
  ZK_CAPTURE_RESULT_ERROR = -1,      // error or time-out: no frame
  ZK_CAPTURE_RESULT_IN_USE = -2,     // the camera is used by another application
  ZK_CAPTURE_RESULT_NO_DEVICE = -3,  // no camera, reader or format, or the device is lost
};

// The plain UVC image controls: 0-9 the video processing amplifier's, 10-16 the camera control's.
enum ZK_UVC_IMAGE_PROPERTIES : int32_t {
  ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS = 0,
  ZK_UVC_IMAGE_PROPERTIES_CONTRAST = 1,
  ZK_UVC_IMAGE_PROPERTIES_HUE = 2,
  ZK_UVC_IMAGE_PROPERTIES_SATURATION = 3,
  ZK_UVC_IMAGE_PROPERTIES_SHARPNESS = 4,
  ZK_UVC_IMAGE_PROPERTIES_GAMMA = 5,
  ZK_UVC_IMAGE_PROPERTIES_COLOR_ENABLE = 6,
  ZK_UVC_IMAGE_PROPERTIES_WHITE_BALANCE = 7,
  ZK_UVC_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION = 8,
  ZK_UVC_IMAGE_PROPERTIES_GAIN = 9,
  ZK_UVC_IMAGE_PROPERTIES_PAN = 10,
  ZK_UVC_IMAGE_PROPERTIES_TILT = 11,
  ZK_UVC_IMAGE_PROPERTIES_ROLL = 12,
  ZK_UVC_IMAGE_PROPERTIES_ZOOM = 13,
  ZK_UVC_IMAGE_PROPERTIES_EXPOSURE = 14,
  ZK_UVC_IMAGE_PROPERTIES_IRIS = 15,
  ZK_UVC_IMAGE_PROPERTIES_FOCUS = 16,
};

// A camera; the caller owns it through the shared pointers the SDK hands out.
class ZkCamera;
// The route object of the route-YAML functions; never created on this platform.
class ZkRoute;

// Library

// Logs the greeting and the SDK version at info level.
ZK_EXPORT void HelloZelkorSDK();

// Logging

ZK_EXPORT void ZkSetLogLevel(ZK_LOG_LEVEL level);
// Adds the rotating log file folder + "/zrlog.log" (5 MiB, 3 files), creating the folder; 0 or -1.
ZK_EXPORT int ZkSetLogFile(const std::string& folder);
ZK_EXPORT void ZkSetLogCallback(ZkLogCallback callback, void* user);
// Removes the callback; returns after any call of the old callback has ended.
ZK_EXPORT void ZkClearLogCallback();

// Discovery and device information

// Display names of the cameras present now; their count, or -1.
ZK_EXPORT int ZkDiscoverCameraDevices(std::vector<std::string>& names);
// Display names with the USB location paths; their count, or -1.
ZK_EXPORT int ZkDiscoverCameraDevicesWithLocation(std::vector<std::pair<std::string, std::string>>& devices);
// Names and location paths of the FX3 boot devices present; their count.
ZK_EXPORT int ZkDiscoverFX3Devices(std::vector<std::pair<std::string, std::string>>& devices);
// A camera object for the device at `index` of a fresh enumeration; empty when there is none. Not opened.
ZK_EXPORT std::shared_ptr<ZkCamera> ZkInitialCameraDevice(int index);
ZK_EXPORT int ZkOpen(std::shared_ptr<ZkCamera> camera);
ZK_EXPORT int ZkClose(std::shared_ptr<ZkCamera> camera);
ZK_EXPORT int ZkGetDeviceInterfaceType(std::shared_ptr<ZkCamera> camera, ZK_CAMERA_INTERFACE_TYPE& type);
ZK_EXPORT int ZkGetDeviceName(std::shared_ptr<ZkCamera> camera, std::string& name);
ZK_EXPORT int ZkGetDevicePath(std::shared_ptr<ZkCamera> camera, std::string& path);
ZK_EXPORT int ZkGetDeviceProductType(std::shared_ptr<ZkCamera> camera, ZK_CAMERA_PRODUCT_TYPE& type);
ZK_EXPORT int ZkGetHardwareID(std::shared_ptr<ZkCamera> camera, std::string& hardwareId);
ZK_EXPORT int ZkGetUSBDeviceSpeed(std::shared_ptr<ZkCamera> camera, ZK_USB_DEVICE_SPEED& speed);
// 0 for a camera of a product family, else -1.
ZK_EXPORT int ZkIsZelkorCamera(std::shared_ptr<ZkCamera> camera);
// Routes are not supported on this platform: these fail with a log line.
ZK_EXPORT std::shared_ptr<ZkRoute> ZkLoadRouteYaml(const std::string& path);
ZK_EXPORT int ZkActivateYamlRoutes(std::shared_ptr<ZkRoute> route);
ZK_EXPORT int ZkResetActiveRoutes();

// Streaming

ZK_EXPORT int ZkGetFormatList(std::shared_ptr<ZkCamera> camera, std::vector<ZkFormat>& formats);
ZK_EXPORT int ZkSetFormat(std::shared_ptr<ZkCamera> camera, ZkFormat format);
ZK_EXPORT int ZkStartStreaming(std::shared_ptr<ZkCamera> camera);
ZK_EXPORT int ZkStopStreaming(std::shared_ptr<ZkCamera> camera);
// Copies the next frame into `buffer` and, on 0, its length in bytes into `*size`; waits at most `timeoutMs`
// (0 polls). On entry, `*size` says how much `buffer` holds:
//   - above 0: the capacity of `buffer` in bytes; a longer frame is dropped and -1 returned;
//   - 0 or negative, or `size` null: the capacity is not known, and `buffer` must hold a whole frame of the
//     current format: width x height x 2 bytes for YUY2 and UYVY, width x height x 3 / 2 for NV12, and for
//     MJPG the largest compressed frame the device sends.
// A stop or close from another thread ends a wait at once, with the failure result it would have had.
ZK_EXPORT ZK_CAPTURE_RESULT ZkGetImage(std::shared_ptr<ZkCamera> camera, uint8_t* buffer, int* size,
                                       uint16_t timeoutMs);
// Frame descriptors do not exist on this platform: -3 and -1.
ZK_EXPORT ZK_CAPTURE_RESULT ZkGetImageFd(std::shared_ptr<ZkCamera> camera, int* fd, uint16_t timeoutMs);
ZK_EXPORT int ZkReleaseImageFd(std::shared_ptr<ZkCamera> camera, int fd);

// UVC image controls (flag: 1 automatic, 0 manual)

ZK_EXPORT int ZkGetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long& value,
                                      int& flag);
ZK_EXPORT int ZkGetUVCImageProcessingRange(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property,
                                           long& min, long& max, long& step, long& defaultValue);
ZK_EXPORT int ZkSetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long value,
                                      int flag);
