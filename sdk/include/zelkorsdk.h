// The SDK's exported functions, enumerations and records.
#pragma once

#include <cstdint>
#include <functional>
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
// The callback must not log through the SDK nor call the log exports. It may call any other export, on the thread
// that wrote the line and on another: the SDK writes no line while it holds a lock that an export takes. Calls are
// never made by two threads at once, so a callback that waits for another thread's line waits for ever. The callback
// must not throw: what it throws is caught and dropped with its line.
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

// The module cameras' image-processing properties. Floating properties cross as their value times a per-property
// scale (10; 25 for the eHDR ATM weight).
enum ZK_ISP_IMAGE_PROPERTIES : int32_t {
  ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS = 0,
  ZK_ISP_IMAGE_PROPERTIES_CONTRAST = 1,
  ZK_ISP_IMAGE_PROPERTIES_SATURATION = 2,
  ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE = 3,
  ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE = 4,
  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE = 5,
  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE = 6,
  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM = 7,
  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM = 8,
  ZK_ISP_IMAGE_PROPERTIES_GAIN = 9,
  ZK_ISP_IMAGE_PROPERTIES_GAMMA = 10,
  ZK_ISP_IMAGE_PROPERTIES_SHARPNESS = 11,
  ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION = 12,
  ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS = 13,
  ZK_ISP_IMAGE_PROPERTIES_DENOISE = 14,
  ZK_ISP_IMAGE_PROPERTIES_FLIP = 15,
  ZK_ISP_IMAGE_PROPERTIES_PAN = 16,
  ZK_ISP_IMAGE_PROPERTIES_TILT = 17,
  ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM = 18,
  ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE = 19,
  ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY = 20,
  ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE = 21,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE = 22,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM = 23,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_MAXIMUM = 24,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MIN = 25,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX = 26,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT = 27,
  ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX = 28,
};

// The module's sensor work mode.
enum ZK_SENSOR_MODE : int32_t {
  ZK_SENSOR_MODE_STANDBY = 0,
  ZK_SENSOR_MODE_WORKING = 1,
};

// The IMU mode of the enable and reboot operations: 1 or 2.
enum ZK_IMU_MODE : int32_t {};

// The data selection of the IMU reads and the self-test selection: 0, 1 or 2.
enum ZK_IMU_SELF_TEST_MODE : int32_t {};

// IMU self-test results.
struct IMUSelfTest {
  float accX;
  float accY;
  float accZ;
  float gyrX;
  float gyrY;
  float gyrZ;
};

// Values of the IMU's processing unit.
struct ZkImuIspu {
  float x;
  float y;
  float z;
  float w;
  float yaw;
  float pitch;
  float roll;
};

// The OSP profile flag: 32 bits here, one byte on the module (read zero-extended, written truncated).
enum ZK_OSP_PROFILE_FLAG : int32_t {};

// Lens calibration.
struct ZkIntrinsics {
  int32_t width;
  int32_t height;
  float fx;
  float fy;
  float cx;
  float cy;
  int32_t marker;  // 1 after a read
  float k1;
  float k2;
  float k3;
  float p1;
  float p2;
};

// Result of a sensor-module upgrade: 0 or the negative code of the step that failed.
enum ZK_UPGRADE_RESULT : int32_t {
  ZK_UPGRADE_SUCCESS = 0,
  ZK_UPGRADE_FAILED = -1,
  ZK_UPGRADE_FILE_ERROR = -2,
  ZK_UPGRADE_INCOMPATIBLE_IMAGE = -4,
  ZK_UPGRADE_BOOTLOADER_UNREACHABLE = -5,
  ZK_UPGRADE_BOOTLOADER_INIT_FAILED = -6,
  ZK_UPGRADE_ERASE_FAILED = -7,
  ZK_UPGRADE_PROGRAM_FAILED = -8,
  ZK_UPGRADE_VERIFY_FAILED = -9,
  ZK_UPGRADE_EXECUTE_FAILED = -11,
  ZK_UPGRADE_START_FAILED = -12,
};

// The kind of the module's microcontroller: the bootloader protocol it speaks.
enum ZK_MCU_TYPE : int32_t {
  ZK_MCU_TYPE_REV_A = 0,
  ZK_MCU_TYPE_REV_B = 1,
  ZK_MCU_TYPE_UNKNOWN = 2,
};

// Boot-data headers as the module stores them: packed, multi-byte fields little-endian, texts NUL-padded and not
// necessarily terminated.
#pragma pack(push, 1)
struct ZkHeaderV2 {
  uint8_t headerVersion;  // 2
  uint16_t contentOffset;
  char productName[64];
  uint8_t productVersion;
  char headInfo[64];
  uint8_t lensVersion;
  uint8_t contentVersion;
  uint32_t contentChecksum;
  uint32_t contentLen;
  uint16_t pllBootdataLen;
};

struct ZkHeaderV3 {
  uint8_t headerVersion;  // 3
  uint16_t contentOffset;
  uint16_t sensorType;
  uint8_t sensorFuseId[16];  // eight fuse words, each big-endian
  char productName[64];
  uint8_t lensId[16];
  uint16_t fixChecksum;  // sum of bytes 0-100; 0xFFFF: not computed
  uint8_t hbFwVersion[2];
  uint16_t vendorFwVersion;
  uint16_t customNumber;
  uint8_t recordYear;
  uint8_t recordMonth;
  uint8_t recordDay;
  uint8_t recordHour;
  uint8_t recordMinute;
  uint8_t recordSecond;
  uint16_t mipiDatarate;
  uint32_t contentLen;
  uint16_t contentChecksum;
  uint16_t totalChecksum;  // sum of bytes 0-122
};
#pragma pack(pop)
static_assert(sizeof(ZkHeaderV2) == 144 && sizeof(ZkHeaderV3) == 125, "boot-data header layouts");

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
// Discovery, camera creation and the route calls run one at a time. Called from a log callback while another of them
// runs, or from the callback of a line one of them writes, they answer at once: -1, or an empty object.

// Display names of the cameras present now; their count, or -1.
ZK_EXPORT int ZkDiscoverCameraDevices(std::vector<std::string>& names);
// Display names with the USB location paths; their count, or -1.
ZK_EXPORT int ZkDiscoverCameraDevicesWithLocation(std::vector<std::pair<std::string, std::string>>& devices);
// Names and location paths of the FX3 boot devices present; their count.
ZK_EXPORT int ZkDiscoverFX3Devices(std::vector<std::pair<std::string, std::string>>& devices);
// A camera object for the device at `index` of a fresh enumeration; empty when there is none. Not opened.
ZK_EXPORT std::shared_ptr<ZkCamera> ZkInitialCameraDevice(int index);
// Both answer -1 at once, changing nothing, while a long module operation (an upgrade, a section write, an erase, a
// margin run, a bridge upgrade through program mode) runs through this camera object, from any thread, and while an
// open or a close of this camera object is under way; a module camera's open is under way until ZkOpen returns, its
// first requests to the module (bridge firmware version, flip) included.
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

// Module image processing (ISP properties; autoFlag: 1 automatic, 0 manual)

ZK_EXPORT int ZkGetISPImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int& value,
                                      int& autoFlag);
// The property's exported minimum, maximum, step and default; 0, or -1 for an unknown property.
ZK_EXPORT int ZkGetISPImageProcessingRange(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int& min,
                                           int& max, int& step, int& defaultValue);
ZK_EXPORT int ZkSetISPImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int value);
// Writes every property's default; 0 for a module camera even when some writes fail (each is logged).
ZK_EXPORT int ZkSetISPImageProcessingDefault(std::shared_ptr<ZkCamera> camera);

// UVC image controls (flag: 1 automatic, 0 manual)

ZK_EXPORT int ZkGetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long& value,
                                      int& flag);
ZK_EXPORT int ZkGetUVCImageProcessingRange(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property,
                                           long& min, long& max, long& step, long& defaultValue);
ZK_EXPORT int ZkSetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long value,
                                      int flag);

// Module cameras: image controls answered by the camera family

ZK_EXPORT int ZkGetCurrentExposure(std::shared_ptr<ZkCamera> camera, uint32_t& exposure);
ZK_EXPORT int ZkGetCurrentGain(std::shared_ptr<ZkCamera> camera, uint8_t& gain);
ZK_EXPORT int ZkGetFrameCount(std::shared_ptr<ZkCamera> camera, uint8_t& count);
ZK_EXPORT int ZkResetFrameCount(std::shared_ptr<ZkCamera> camera);
ZK_EXPORT int ZkGetTimestamp(std::shared_ptr<ZkCamera> camera, float& seconds);
ZK_EXPORT int ZkResetTimestamp(std::shared_ptr<ZkCamera> camera);
ZK_EXPORT int ZkGetMaxFPS(std::shared_ptr<ZkCamera> camera, uint8_t& fps);
ZK_EXPORT int ZkSetMaxFPS(std::shared_ptr<ZkCamera> camera, uint8_t fps);
ZK_EXPORT int ZkGetThroughPut(std::shared_ptr<ZkCamera> camera, uint16_t& throughput);
ZK_EXPORT int ZkSetThroughPut(std::shared_ptr<ZkCamera> camera, uint16_t throughput);

// Module cameras: the IMU of the UCC cameras (other cameras refuse with -1). Enabling and rebooting wait for the
// IMU (about 2 s at most); reads append x, y, z to `data`.
ZK_EXPORT int ZkEnableIMUMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_MODE mode);
ZK_EXPORT int ZkRebootIMUMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_MODE mode);
ZK_EXPORT int ZkGetIMUAccData(std::shared_ptr<ZkCamera> camera, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode);
ZK_EXPORT int ZkGetIMUGyrData(std::shared_ptr<ZkCamera> camera, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode);
ZK_EXPORT int ZkGetISPUData(std::shared_ptr<ZkCamera> camera, ZkImuIspu& data);
ZK_EXPORT int ZkGetIMUTemperature(std::shared_ptr<ZkCamera> camera, float& celsius);
ZK_EXPORT int ZkGetIMUSensorTime(std::shared_ptr<ZkCamera> camera, float& seconds);
ZK_EXPORT int ZkEnableIMUSelfTestMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_SELF_TEST_MODE mode);
ZK_EXPORT int ZkGetIMUSelfTestData(std::shared_ptr<ZkCamera> camera, IMUSelfTest& result);

// Resets the camera's USB bridge. Refused (-1, nothing sent) while a long module operation runs on the device; a
// long operation starting while the reset is on its way is refused instead. The same holds for ZkGotoUSBProgramMode
// and the flag write of ZkSetOSPProfileFlag.
ZK_EXPORT int ZkResetUVC(std::shared_ptr<ZkCamera> camera);

// Module cameras: USB bridge firmware and boot-data headers

// The bridge firmware version as four two-digit numbers joined by ".", e.g. "24.07.03.00".
ZK_EXPORT int ZkGetUSBFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version);
// Asks the bridge to restart in its program mode.
ZK_EXPORT int ZkGotoUSBProgramMode(std::shared_ptr<ZkCamera> camera);
// The first byte of the module's boot-data header (0-255), or -1.
ZK_EXPORT int ZkGetHeaderVersion(std::shared_ptr<ZkCamera> camera);
// Read whole into `header` (a zero-filled record is created when it is empty); 0 or -1.
ZK_EXPORT int ZkGetBootdataHeaderV2(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV2>& header);
ZK_EXPORT int ZkGetBootdataHeaderV3(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV3>& header);
// A header read from a file into a new record: a version-2 header at offset 0; a version-3 header at offset 0 (a
// module EEPROM image) or after the head and control part of a microcontroller module's firmware file. 0 when a
// header of that version was read, else -1 (the record keeps what was read).
ZK_EXPORT int ZkGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<ZkHeaderV2>& header);
ZK_EXPORT int ZkGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<ZkHeaderV3>& header);
// The sensor firmware version from the module's header, numbers of at least two digits joined by "." (version 2:
// "pp.ll.cc", version 3: "hh.hh.vv.cc"); -1 when the header cannot be read. Another header version gives 0 and
// leaves `version` as it was.
ZK_EXPORT int ZkGetSensorFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version);

// Module cameras: sensor module firmware

// The module's product name ("KORA-", "KORB-" or "KORC-" + sensor) and colour type ("C" or "M").
ZK_EXPORT int ZkCheckProduct(std::shared_ptr<ZkCamera> camera, std::string& productName, std::string& colorType);
ZK_EXPORT int ZkFlashEraseAllUnsecure(std::shared_ptr<ZkCamera> camera);
// Writes the product-information section of the firmware file at `binPath` to the module.
ZK_EXPORT int ZkFlashProductInfo(std::shared_ptr<ZkCamera> camera, std::string binPath);
// `type` is written only on success.
ZK_EXPORT int ZkGetMCUType(std::shared_ptr<ZkCamera> camera, ZK_MCU_TYPE& type);
// The module microcontroller's firmware as four two-digit numbers joined by ".".
ZK_EXPORT int ZkGetKORAFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version);
// Runs the whole upgrade on the calling thread; `progress` receives percentages there and must have a target.
ZK_EXPORT ZK_UPGRADE_RESULT ZkUpgradeSensorFW(std::shared_ptr<ZkCamera> camera, std::string path,
                                              std::function<void(int)> progress);
// Not available on this platform: -1.
ZK_EXPORT ZK_UPGRADE_RESULT ZkUpgradeSensorFWByI2C(uint8_t i2cBus, const std::string& devicePath,
                                                   const std::string& firmwarePath, std::function<void(int)> progress,
                                                   const std::string& sensorName, int mcuType);

// USB bridge: FX20

// Programs an FX20 bridge in its programming mode (USB 0x04B4:0x00E1) from a combined image: the FPGA bitstream,
// then the FX20 firmware; 0 or -1. `progress` (may be empty) receives whole percentages on the calling thread.
// A bridge download: its callbacks follow the rules given with the USB bridge firmware upgrades.
ZK_EXPORT int ZkUpgradeFX20FW(std::string path, std::function<void(int)> progress);

// GMSL link-margin test

// The margins of a GMSL link in millivolts: how far each direction's transmit amplitude can be lowered.
struct GMSLMarginResult {
  int32_t forward;  // serializer to deserializer
  int32_t reverse;  // deserializer to serializer
};

// Finds the GMSL deserializer and serializer behind a module camera's I2C tunnel and measures the link's forward and
// reverse margins `iterations` times (minutes each); 0 with their averages in `result`, or -1 with `result` as it
// was. `progress` (may be empty) receives whole percentages on the calling thread, 100 last on success.
ZK_EXPORT int ZkGMSLMarginAlgo(std::shared_ptr<ZkCamera> camera, GMSLMarginResult& result, int iterations,
                               std::function<void(int)> progress);

// Module cameras: raw register access

// A 16-bit register of the module's image processor (on a microcontroller module, of its extended space).
ZK_EXPORT int ZkAP1302I2CRead(std::shared_ptr<ZkCamera> camera, uint16_t reg, uint16_t& value);
ZK_EXPORT int ZkAP1302I2CWrite(std::shared_ptr<ZkCamera> camera, uint16_t reg, uint16_t value);
// A 16-bit register of the image sensor at `sid` behind the image processor, through its transfer engine.
ZK_EXPORT int ZkAP1302SensorRegisterRead(std::shared_ptr<ZkCamera> camera, uint16_t sid, uint16_t reg, uint16_t& value);
ZK_EXPORT int ZkAP1302SensorRegisterWrite(std::shared_ptr<ZkCamera> camera, uint16_t sid, uint16_t reg, uint16_t value);
// `dataLen` bytes of the device at 7-bit address `slaveAddr` on the module's I2C bus, from register `regAddr` of
// `regLen` bytes (0 to 2); `data` holds `dataLen` bytes.
ZK_EXPORT int ZkGenericI2CRead(std::shared_ptr<ZkCamera> camera, uint8_t slaveAddr, uint8_t regLen, uint32_t regAddr,
                               uint16_t dataLen, uint8_t* data);
ZK_EXPORT int ZkGenericI2CWrite(std::shared_ptr<ZkCamera> camera, uint8_t slaveAddr, uint8_t regLen, uint32_t regAddr,
                                uint16_t dataLen, uint8_t* data);

// Module cameras: sensor identity, lens calibration and sensor configuration

// The module's current stream: width, height and "UYVY", "MJPG" or "Unknown"; outputs untouched on -1.
ZK_EXPORT int ZkGetSensorFormat(std::shared_ptr<ZkCamera> camera, int& width, int& height, std::string& format);
// The image sensor's unique identifier as 32 upper-case hexadecimal digits (may take a second or more).
ZK_EXPORT int ZkGetSensorUniqueID(std::shared_ptr<ZkCamera> camera, std::string& uniqueId);
ZK_EXPORT int ZkGetSensorWorkMode(std::shared_ptr<ZkCamera> camera, ZK_SENSOR_MODE& mode);
// The lens calibration of a microcontroller module; -1 when it is invalid (the record then holds what was read) or
// cannot be read (the record untouched).
ZK_EXPORT int ZkGetIntrinsics(std::shared_ptr<ZkCamera> camera, ZkIntrinsics& intrinsics);
// Writes the calibration (all but `marker`) into a microcontroller module's flash.
ZK_EXPORT int ZkWriteIntrinsics(std::shared_ptr<ZkCamera> camera, ZkIntrinsics intrinsics);
// Writes the calibration section of a module firmware file into a microcontroller module's flash.
ZK_EXPORT int ZkWriteIntrinsicsFromBinary(std::shared_ptr<ZkCamera> camera, std::string binPath);
// Dumps the module's configuration words into a sensor binary config file at `path`; 0 when it is complete.
ZK_EXPORT int ZkExportSensorConfig(std::shared_ptr<ZkCamera> camera, std::string path);
// Decodes a sensor binary config file into a JSON camera-profile document at `jsonPath` (no camera needed); the
// family comes from the configuration's product lists. 0 when the JSON file was written.
ZK_EXPORT int ZkDecodeSensorConfig(std::string binaryPath, std::string jsonPath);

// Module cameras: camera profiles (JSON text) and the OSP profile stored in the module

// Validates `profile` (the JSON text itself, not a file path) against the built-in schema and keeps it; 0, or -1
// with the previous profile kept.
ZK_EXPORT int ZkLoadProfileConfig(std::shared_ptr<ZkCamera> camera, std::string profile);
// Applies the kept profile's "UVCProfiles" or "ISPProfiles" as its "ControlMode" says; settings the camera refuses
// are logged and skipped.
ZK_EXPORT int ZkActivateProfileImageProcessing(std::shared_ptr<ZkCamera> camera);
// Sets the first listed format of the kept profile's width, height and pixel format.
ZK_EXPORT int ZkActivateProfileStreaming(std::shared_ptr<ZkCamera> camera);
// The module's OSP profile as compact JSON text of the profile form.
ZK_EXPORT int ZkGetOSPProfileConfig(std::shared_ptr<ZkCamera> camera, std::string& json);
ZK_EXPORT int ZkGetOSPProfileFlag(std::shared_ptr<ZkCamera> camera, ZK_OSP_PROFILE_FLAG& flag);
ZK_EXPORT int ZkSetOSPProfileFlag(std::shared_ptr<ZkCamera> camera, ZK_OSP_PROFILE_FLAG flag);
// Writes the ISP defaults, then the OSP profile flag 2.
ZK_EXPORT int ZkResetOSPProfileConfig(std::shared_ptr<ZkCamera> camera);
// USB bridge firmware upgrades

// Destination of an FX3 download.
enum ZK_FX3_FW_TARGET : int32_t {
  ZK_FX3_FW_TARGET_RAM = 1,  // the bridge's RAM, through its boot loader
  ZK_FX3_FW_TARGET_I2C = 2,  // the I2C EEPROM, through the flash programmer
  ZK_FX3_FW_TARGET_SPI = 3,  // the SPI flash, through the flash programmer
};

// Each runs on the calling thread, which also receives `progress` (whole percentages; may be empty). These four and
// ZkUpgradeFX20FW are the bridge downloads; they run one at a time in the process, each waiting for the one running.
// So a download's progress or log callback that waits for another thread's bridge download waits for ever, and a
// bridge download called from a download's own progress or log callback answers -1 at once and sends nothing, as does
// one called from any log callback while another thread's download runs.

// Routes by the file's first bytes: an FX20 combined image (or Intel HEX text) to the FX20 upgrade, anything else to
// the FX3 upgrade with `target`. The upgrade's result; -1 when the file cannot be opened.
ZK_EXPORT int ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress);
// Switches the camera's bridge into program mode and upgrades the FX3 boot device that comes up at its location. A
// camera whose bridge is an FX20 is refused (-1) before the switch: ZkUpgradeFX20FW upgrades it.
ZK_EXPORT int ZkUpgradeUSBFirmwareWithProgramMode(std::shared_ptr<ZkCamera> camera, ZK_FX3_FW_TARGET target,
                                                  std::string path, std::function<void(int)> progress);
// Searches for a suitable FX3 boot device and downloads the file: 0; -1 refused or no device; 1 a boot loader with a
// target other than 1 to 3; 1-9 a failed download's status.
ZK_EXPORT int ZkUpgradeFX3FW(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress);
// The same on the device at `index` of the FX3 boot devices listed now (ZkDiscoverFX3Devices' order).
ZK_EXPORT int ZkUpgradeFX3FWByIndex(int index, ZK_FX3_FW_TARGET target, std::string path,
                                    std::function<void(int)> progress);
