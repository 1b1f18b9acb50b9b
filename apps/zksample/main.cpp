// Sample host: the road of a camera through the SDK's exported interface.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zelkorsdk.h>

#include "FrameFile.h"
#include "KoraUpgradeDemo.h"
#include "ProfileDemo.h"
#include "RecordingDemo.h"
#include "RunFolder.h"

namespace {

// The command line's settings. main checks the mode fields in a fixed order, and the first one
// that is set replaces the streaming run.
struct Options {
  // Range 0 to 6, as checked in ParseOptions.
  int logLevel = ZK_LOG_LEVEL_INFO;
  std::string logFolder;
  // An index into the discovered cameras; main returns before any mode when it is not below the
  // count.
  int camera = 0;
  // Always above 0; it is both the streaming time and the length of each recording.
  double seconds = 2.0;
  // WriteFrameFile adds the extension that matches the frame's format.
  std::string frameFile = "zksample-frame";
  int gmslIterations = 0;      // above 0: a GMSL link-margin test on the camera instead of streaming
  std::string profile;         // a camera profile file applied to the camera instead of streaming
  std::string sensorConfig;    // not empty: the camera's configuration dumped and decoded instead of streaming
  std::string bridgeImage;     // set: the camera's FX3 bridge upgraded through program mode (RAM) instead of streaming
  bool upgradeModule = false;  // generated images into the first UCA camera's EEPROM and the flash modules instead of
                               // streaming
};

void PrintUsage() {
  std::cout << "usage: zksample [--log-level 0-6] [--log-file FOLDER] [--camera INDEX] [--seconds S]"
               " [--frame-file PATH-WITHOUT-EXTENSION] [--gmsl-margin ITERATIONS] [--profile JSON-FILE]"
               " [--sensor-config PATH-WITHOUT-EXTENSION] [--upgrade-bridge FX3-IMAGE] [--upgrade-module]\n";
}

// strtod must consume the whole text: "2.5" and "1e1" (10) pass, while "" and "3x" fail.
bool ParseNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

bool ParseOptions(int argc, char** argv, Options& options) {
  // Options come in pairs, so i steps by 2; the one flag-only option first steps back by one,
  // which makes its step 1.
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--upgrade-module") {
      options.upgradeModule = true;
      --i;
      continue;
    }
    // A value-taking option given as the last argument has no value and fails.
    if (i + 1 == argc) return false;
    const std::string value = argv[i + 1];
    double number = 0;
    // Text options take their value as it stands; all others must parse as numbers.
    if (option == "--log-file") {
      options.logFolder = value;
    } else if (option == "--frame-file") {
      options.frameFile = value;
    } else if (option == "--profile") {
      options.profile = value;
    } else if (option == "--sensor-config") {
      options.sensorConfig = value;
    } else if (option == "--upgrade-bridge") {
      options.bridgeImage = value;
    } else if (!ParseNumber(value, number)) {
      return false;
    } else if (option == "--log-level" && number >= 0 && number <= 6) {
      options.logLevel = static_cast<int>(number);
    } else if (option == "--camera" && number >= 0) {
      options.camera = static_cast<int>(number);
    } else if (option == "--seconds" && number > 0) {
      options.seconds = number;
    } else if (option == "--gmsl-margin" && number >= 1) {
      options.gmslIterations = static_cast<int>(number);
    } else {
      return false;
    }
  }
  return true;
}

// Any value outside the five named types, including the NONE default left by a failed read, prints
// "none".
const char* ProductName(ZK_CAMERA_PRODUCT_TYPE type) {
  switch (type) {
    case ZK_CAMERA_PRODUCT_TYPE_GENERIC: return "generic";
    case ZK_CAMERA_PRODUCT_TYPE_UCA: return "UCA";
    case ZK_CAMERA_PRODUCT_TYPE_UCB: return "UCB";
    case ZK_CAMERA_PRODUCT_TYPE_UCC: return "UCC";
    case ZK_CAMERA_PRODUCT_TYPE_RECOVERY: return "recovery";
    default: return "none";
  }
}

const char* FormatName(ZK_IMAGE_FORMAT format) {
  // Indexed by the format's value, so the order must follow ZK_IMAGE_FORMAT from none to RGB; any
  // other value prints "?".
  static const char* const names[] = {"none", "YUY2", "UYVY", "NV12", "MJPG", "BGRA", "BGRx", "BGR", "RGB16", "RGB"};
  return format >= 0 && format <= ZK_IMAGE_FORMAT_RGB ? names[format] : "?";
}

// A few image controls of a microcontroller camera and, on a UCC camera, one IMU reading.
void PrintMicrocontroller(const std::shared_ptr<ZkCamera>& camera, ZK_CAMERA_PRODUCT_TYPE product) {
  const std::pair<const char*, ZK_ISP_IMAGE_PROPERTIES> controls[] = {
      {"brightness", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS},
      {"gain", ZK_ISP_IMAGE_PROPERTIES_GAIN},
      {"flip", ZK_ISP_IMAGE_PROPERTIES_FLIP},
      {"trigger mode", ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE}};
  // Gain is written before the read-out, so the printed line shows whether the camera took the
  // value.
  ZkSetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_GAIN, 200);
  std::cout << "      controls:";
  for (const auto& [name, property] : controls) {
    int value = 0;
    int autoFlag = 0;
    if (ZkGetISPImageProcessing(camera, property, value, autoFlag) == 0) std::cout << " " << name << " " << value;
  }
  std::cout << "\n";
  // Only UCC cameras get the IMU reading.
  if (product != ZK_CAMERA_PRODUCT_TYPE_UCC) return;
  std::vector<float> acc;
  float celsius = 0;
  // If any of the three steps fails, a single "no reading" line is printed.
  if (ZkEnableIMUMode(camera, static_cast<ZK_IMU_MODE>(1)) != 0 ||
      ZkGetIMUAccData(camera, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(0)) != 0 ||
      ZkGetIMUTemperature(camera, celsius) != 0) {
    std::cout << "      IMU: no reading\n";
    return;
  }
  std::cout << "      IMU: accelerometer " << acc[0] << " " << acc[1] << " " << acc[2] << ", temperature " << celsius
            << "\n";
}

// A few image controls of an AP1302 camera, one of them set, and its sensor unique identifier.
void PrintImageProcessor(const std::shared_ptr<ZkCamera>& camera) {
  const std::pair<const char*, ZK_ISP_IMAGE_PROPERTIES> controls[] = {
      {"brightness", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS},
      {"contrast", ZK_ISP_IMAGE_PROPERTIES_CONTRAST},
      {"gain", ZK_ISP_IMAGE_PROPERTIES_GAIN},
      {"exposure", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE},
      {"white balance", ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE}};
  // Brightness and gain are written before the read-out, so the printed values show whether the
  // camera took them.
  ZkSetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, 3);
  ZkSetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_GAIN, 16);
  std::cout << "      controls:";
  for (const auto& [name, property] : controls) {
    int value = 0;
    int autoFlag = 0;
    if (ZkGetISPImageProcessing(camera, property, value, autoFlag) == 0) std::cout << " " << name << " " << value;
  }
  std::string uniqueId;
  std::cout << "\n      sensor unique identifier "
            << (ZkGetSensorUniqueID(camera, uniqueId) == 0 ? uniqueId : std::string("unknown")) << "\n";
}

// A module camera's bridge firmware and boot-data header version, read with the camera open.
void PrintModule(const std::shared_ptr<ZkCamera>& camera, ZK_CAMERA_PRODUCT_TYPE product) {
  // The camera is opened here and closed at the end of this function; after a failed open nothing
  // else is read.
  if (ZkOpen(camera) != 0) {
    std::cout << "      module: camera does not open\n";
    return;
  }
  std::string firmware = "unknown";
  ZkGetUSBFirmwareVersion(camera, firmware);
  // A negative value means the header could not be read; it gates every later module query.
  const int header = ZkGetHeaderVersion(camera);
  std::cout << "      bridge firmware " << firmware << ", boot-data header version "
            << (header < 0 ? std::string("unknown") : std::to_string(header)) << "\n";
  std::string productName = "unknown";
  std::string colorType = "unknown";
  // productName and colorType are queried only after a header was read, and print "unknown"
  // otherwise.
  if (header >= 0) ZkCheckProduct(camera, productName, colorType);
  std::cout << "      product " << productName << ", colour " << colorType << "\n";
  // Without a header read there is no module answering behind the bridge.
  if (header >= 0 && (product == ZK_CAMERA_PRODUCT_TYPE_UCB || product == ZK_CAMERA_PRODUCT_TYPE_UCC)) {
    PrintMicrocontroller(camera, product);
  }
  if (header >= 0 && product == ZK_CAMERA_PRODUCT_TYPE_UCA) PrintImageProcessor(camera);
  ZkClose(camera);
}

void PrintCamera(int index, const std::string& displayName, const std::string& location) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
  std::string hardwareId;
  ZK_CAMERA_PRODUCT_TYPE product = ZK_CAMERA_PRODUCT_TYPE_NONE;
  ZK_USB_DEVICE_SPEED speed = ZK_USB_DEVICE_SPEED_UNKNOWN;
  // The results are not checked, so the line prints whatever each field holds afterwards, starting
  // from these defaults.
  ZkGetHardwareID(camera, hardwareId);
  ZkGetDeviceProductType(camera, product);
  ZkGetUSBDeviceSpeed(camera, speed);
  std::cout << "  [" << index << "] " << displayName << " (" << ProductName(product) << "), " << hardwareId
            << ", USB speed " << speed << ", location \"" << location << "\"\n";
  // Module details are read only when ZkIsZelkorCamera returns 0.
  if (ZkIsZelkorCamera(camera) == 0) PrintModule(camera, product);
}

// Prefers the first packed YUV format, which WriteFrameFile can turn into a PPM, and otherwise
// takes the first listed one. formats must not be empty.
ZkFormat ChooseFormat(const std::vector<ZkFormat>& formats) {
  for (const ZkFormat& format : formats) {
    if (format.format == ZK_IMAGE_FORMAT_YUY2 || format.format == ZK_IMAGE_FORMAT_UYVY) return format;
  }
  return formats.front();
}

// Streams for the given time; the number of frames and the last one.
int Stream(const std::shared_ptr<ZkCamera>& camera, double seconds, std::vector<uint8_t>& frame, int& frameSize) {
  int frames = 0;
  // A second buffer of the same size takes each fetch, so frame always holds the last complete
  // frame.
  std::vector<uint8_t> buffer(frame.size());
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // size is reset before each fetch because ZkGetImage replaces it with the frame's length.
    int size = static_cast<int>(buffer.size());
    const ZK_CAPTURE_RESULT result = ZkGetImage(camera, buffer.data(), &size, 1000);
    if (result == ZK_CAPTURE_RESULT_OK) {
      ++frames;
      frameSize = size;
      // Swapping keeps the last good frame and reuses the old frame's storage for the next fetch,
      // without copying.
      frame.swap(buffer);
    } else if (result != ZK_CAPTURE_RESULT_ERROR) {
      std::cout << "  frame fetch failed: " << result << "\n";
      break;
    }
  }
  return frames;
}

void PrintControls(const std::shared_ptr<ZkCamera>& camera) {
  static const char* const names[] = {"brightness",   "contrast",      "hue",
                                      "saturation",   "sharpness",     "gamma",
                                      "color enable", "white balance", "backlight compensation",
                                      "gain",         "pan",           "tilt",
                                      "roll",         "zoom",          "exposure",
                                      "iris",         "focus"};
  // names is indexed by the property's value, so the loop relies on brightness being 0 and on the
  // names following the enum up to focus.
  for (int property = ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS; property <= ZK_UVC_IMAGE_PROPERTIES_FOCUS; ++property) {
    const auto id = static_cast<ZK_UVC_IMAGE_PROPERTIES>(property);
    long value = 0, min = 0, max = 0, step = 0, defaultValue = 0;
    int flag = 0;
    // Controls without a readable value or range are left out.
    if (ZkGetUVCImageProcessing(camera, id, value, flag) != 0 ||
        ZkGetUVCImageProcessingRange(camera, id, min, max, step, defaultValue) != 0) {
      continue;
    }
    std::cout << "  " << names[property] << " = " << value << (flag ? " (auto)" : "") << ", range " << min << ".."
              << max << " step " << step << ", default " << defaultValue << "\n";
  }
}

int RunCamera(const Options& options) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(options.camera);
  // A camera that cannot be made or opened prints nothing and gives exit code 1.
  if (!camera || ZkOpen(camera) != 0) return 1;
  std::vector<ZkFormat> formats;
  ZkGetFormatList(camera, formats);
  std::cout << "formats of camera " << options.camera << ":\n";
  for (const ZkFormat& format : formats) {
    std::cout << "  " << static_cast<int>(format.mediatypeIdx) << ": " << FormatName(format.format) << " "
              << format.width << "x" << format.height << " @ " << format.framerate << "\n";
  }
  // ChooseFormat below needs at least one format.
  if (formats.empty()) return 1;
  const ZkFormat format = ChooseFormat(formats);
  if (ZkSetFormat(camera, format) != 0 || ZkStartStreaming(camera) != 0) return 1;
  // Three bytes per pixel leaves room for the packed YUV formats ChooseFormat prefers, which use
  // two bytes per pixel.
  std::vector<uint8_t> frame(static_cast<std::size_t>(format.width) * format.height * 3);
  int frameSize = 0;
  const int frames = Stream(camera, options.seconds, frame, frameSize);
  std::cout << "streamed " << FormatName(format.format) << " " << format.width << "x" << format.height << ": " << frames
            << " frames in " << options.seconds << " s, " << frames / options.seconds << " fps\n";
  if (frames > 0) {
    // frameSize is the length of the last frame; WriteFrameFile refuses YUV frames shorter than
    // their format needs.
    const std::string path = WriteFrameFile(options.frameFile, format, frame.data(), frameSize);
    if (!path.empty()) std::cout << "last frame written to " << path << "\n";
  }
  ZkStopStreaming(camera);
  std::cout << "UVC controls:\n";
  PrintControls(camera);
  ZkClose(camera);
  // Runs after ZkClose. The recording demo makes and opens camera options.camera itself, and its
  // result is this run's exit code.
  return zksample::RunRecordingDemo(options.camera, options.seconds);
}

// The GMSL link-margin test of the camera, its progress on one line.
int RunGmslMargin(const Options& options) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(options.camera);
  if (!camera || ZkOpen(camera) != 0) return 1;
  std::cout << "GMSL link margin of camera " << options.camera << ", " << options.gmslIterations
            << " iteration(s), progress:" << std::flush;
  GMSLMarginResult margins{};
  // The iteration count comes from --gmsl-margin and is always at least 1 here; the callback
  // prints each percentage on the progress line.
  const int result = ZkGMSLMarginAlgo(camera, margins, options.gmslIterations,
                                      [](int percent) { std::cout << " " << percent << std::flush; });
  std::cout << "\n";
  // The camera is closed before the result is checked, so both outcomes release it.
  ZkClose(camera);
  if (result != 0) {
    std::cout << "GMSL link margin test failed\n";
    return 1;
  }
  std::cout << "GMSL link margins: forward " << margins.forward << " mV, reverse " << margins.reverse << " mV\n";
  return 0;
}

// The camera's configuration dumped into PATH.bin and decoded into the camera-profile document PATH.json.
int RunSensorConfig(const Options& options) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(options.camera);
  if (!camera || ZkOpen(camera) != 0) return 1;
  // Both files share the --sensor-config base. The dump is made while the camera is open, and the
  // decode reads the file alone after the camera is closed.
  const std::string dump = options.sensorConfig + ".bin";
  const std::string json = options.sensorConfig + ".json";
  const int exported = ZkExportSensorConfig(camera, dump);
  ZkClose(camera);
  if (exported != 0 || ZkDecodeSensorConfig(dump, json) != 0) {
    std::cout << "sensor configuration of camera " << options.camera << " failed\n";
    return 1;
  }
  std::cout << "sensor configuration of camera " << options.camera << " dumped to " << dump << ", decoded to " << json
            << "\n";
  return 0;
}

// The camera's bridge firmware version, opening it; empty when it does not open or answer.
std::string BridgeVersion(const std::shared_ptr<ZkCamera>& camera) {
  std::string version;
  // The version is cleared on any failure, so callers print empty text; the camera stays open for
  // the caller to close.
  if (ZkOpen(camera) != 0 || ZkGetUSBFirmwareVersion(camera, version) != 0) version.clear();
  return version;
}

// Upgrades the camera's FX3 bridge through its program mode into RAM, with the version before and after (the camera
// comes back at the same location).
int RunBridgeUpgrade(const Options& options, const std::string& location) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(options.camera);
  std::cout << "bridge firmware before: " << BridgeVersion(camera) << "\n";
  // The carriage return rewrites the same progress line for each percentage.
  const int result = ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, options.bridgeImage, [](int p) {
    std::cout << "\rupgrade: " << p << "%" << std::flush;
  });
  std::cout << "\n";
  // ZkClose also runs when BridgeVersion could not open the camera.
  ZkClose(camera);
  if (result != 0) {
    std::cout << "bridge upgrade failed: " << result << "\n";
    return 1;
  }
  // After the upgrade, the camera list is read again and the camera is found by the location main
  // passed in, not by its old index.
  std::vector<std::pair<std::string, std::string>> devices;
  ZkDiscoverCameraDevicesWithLocation(devices);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // Only the first device at that location is used.
    if (devices[i].second != location) continue;
    camera = ZkInitialCameraDevice(static_cast<int>(i));
    std::cout << "bridge firmware after: " << BridgeVersion(camera) << "\n";
    ZkClose(camera);
    return 0;
  }
  std::cout << "the camera did not come back\n";
  return 1;
}

// A small version-3 boot-data image: the header with its checksums, then content bytes.
std::vector<uint8_t> ModuleImage() {
  // Zero-initialised, so every header field not set below is 0.
  ZkHeaderV3 header{};
  header.headerVersion = 3;
  // Content starts right after the header and is 175 bytes of 0x5A, so contentLen comes out as
  // 175.
  header.contentOffset = sizeof header;
  // snprintf cuts the name to the field's size and always terminates it.
  std::snprintf(header.productName, sizeof header.productName, "KORB-SAMPLE");
  header.hbFwVersion[0] = 26;
  header.hbFwVersion[1] = 7;
  header.vendorFwVersion = 1;
  std::vector<uint8_t> image(sizeof header + 175, 0x5A);
  header.contentLen = static_cast<uint32_t>(image.size() - sizeof header);
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

// Rewrites the first UCA camera's boot-data EEPROM with a generated image and reads the new header back.
int RunModuleUpgrade(int count) {
  // Only the first UCA camera is upgraded; cameras of other types are skipped without being
  // opened.
  for (int index = 0; index < count; ++index) {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
    ZK_CAMERA_PRODUCT_TYPE product = ZK_CAMERA_PRODUCT_TYPE_NONE;
    if (ZkGetDeviceProductType(camera, product) != 0 || product != ZK_CAMERA_PRODUCT_TYPE_UCA) continue;
    // The folder lives through the upgrade, so the file stays in place for ZkUpgradeSensorFW; it
    // is removed when this iteration ends.
    const RunFolder folder;
    const std::optional<std::string> path = folder.Write("module.bin", ModuleImage());
    if (!path || ZkOpen(camera) != 0) return 1;
    std::cout << "module upgrade of camera " << index << ", progress:" << std::flush;
    const int result = ZkUpgradeSensorFW(camera, *path, [](int percent) { std::cout << " " << percent << std::flush; });
    std::cout << "\n";
    std::unique_ptr<ZkHeaderV3> header;
    // A failed header read is reported the same way as a failed upgrade, with the upgrade's
    // result.
    if (result != 0 || ZkGetBootdataHeaderV3(camera, header) != 0) {
      std::cout << "module upgrade failed: " << result << "\n";
      return 1;
    }
    std::cout << "new boot-data header version " << static_cast<int>(header->headerVersion) << ", product "
              << std::string(header->productName, strnlen(header->productName, sizeof header->productName)) << "\n";
    ZkClose(camera);
    return 0;
  }
  std::cout << "no UCA camera to upgrade\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Any bad option prints the usage and exits with 2.
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  // Logging is set before HelloZelkorSDK and discovery, so their output follows the chosen level
  // and file.
  ZkSetLogLevel(static_cast<ZK_LOG_LEVEL>(options.logLevel));
  // A log folder that cannot be used stops the run with 1.
  if (!options.logFolder.empty() && ZkSetLogFile(options.logFolder) != 0) return 1;
  HelloZelkorSDK();
  std::vector<std::pair<std::string, std::string>> devices;
  // The locations are kept so the bridge upgrade can find its camera again afterwards.
  const int count = ZkDiscoverCameraDevicesWithLocation(devices);
  std::cout << count << " camera(s)\n";
  for (int i = 0; i < count; ++i) PrintCamera(i, devices[i].first, devices[i].second);
  std::vector<std::pair<std::string, std::string>> bootDevices;
  std::cout << ZkDiscoverFX3Devices(bootDevices) << " FX3 boot device(s)\n";
  for (const auto& [name, location] : bootDevices) std::cout << "  " << name << " at " << location << "\n";
  // No cameras at all is a success with 0; a --camera index past the list fails with 1.
  if (count <= options.camera) return count == 0 ? 0 : 1;
  // Modes are tried in this order and only the first one set runs: bridge upgrade, profile, sensor
  // configuration, module upgrades, GMSL margin, then streaming.
  if (!options.bridgeImage.empty()) return RunBridgeUpgrade(options, devices[options.camera].second);
  if (!options.profile.empty()) return zksample::RunProfileDemo(options.camera, options.profile);
  if (!options.sensorConfig.empty()) return RunSensorConfig(options);
  // The flash-module demo runs only after the UCA boot-data upgrade succeeds.
  if (options.upgradeModule) return RunModuleUpgrade(count) != 0 ? 1 : zksample::RunKoraUpgradeDemo(count);
  return options.gmslIterations > 0 ? RunGmslMargin(options) : RunCamera(options);
}
