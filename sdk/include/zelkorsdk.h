// The SDK's exported functions, enumerations and records.
#pragma once

#include <cstdint>
#include <string>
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
enum ZK_LOG_LEVEL {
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
