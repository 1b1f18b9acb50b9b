// The second sample host: an application driving the channel plug-in as a Dart application would, through the
// engine stand-in, against the simulated cameras. Prints each reply and event as a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <winsim/BootHeader.h>
#include <winsim/HostApp.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

#include "RunFolder.h"

namespace {

namespace dart = winsim::dart;
using flutter::EncodableValue;

constexpr char kChannel[] = "zelkorsdk";

class Host {
 public:
  Host() { app_.Register(ZelkorsdkPluginCApiRegisterWithRegistrar); }

  winsim::HostReply Call(const std::string& method, const EncodableValue& arguments = EncodableValue()) {
    winsim::HostReply reply = app_.Call(kChannel, method, arguments);
    std::printf("%s(%s) -> %s\n", method.c_str(), winsim::ToText(arguments).c_str(), winsim::ToText(reply).c_str());
    return reply;
  }

  bool WaitOpened() {
    const auto event = WaitCompletion();
    if (!event) return false;
    const auto& map = std::get<flutter::EncodableMap>(event->arguments);
    const auto result = map.find(EncodableValue("result"));
    return result != map.end() && std::get_if<int32_t>(&result->second) != nullptr &&
           std::get<int32_t>(result->second) == 0;
  }

  // The next completion event, after printing the progress events before it.
  std::optional<winsim::HostEvent> WaitCompletion() {
    auto event = app_.WaitEvent(kChannel, "onOperationComplete", nullptr, std::chrono::minutes(5));
    if (!event) return event;
    const std::vector<winsim::HostEvent> events = app_.Events();
    for (; printed_ < events.size(); ++printed_) {
      const winsim::HostEvent& seen = events[printed_];
      if (seen.method == "onOperationComplete") break;
      std::printf("event %s %s\n", seen.method.c_str(), winsim::ToText(seen.arguments).c_str());
    }
    ++printed_;
    std::printf("event %s %s\n", event->method.c_str(), winsim::ToText(event->arguments).c_str());
    return event;
  }

 private:
  winsim::HostApp app_;
  std::size_t printed_ = 0;  // events printed or passed over, in delivery order
};

int32_t IntAt(const EncodableValue& map, const char* key) {
  return std::get<int32_t>(std::get<flutter::EncodableMap>(map).at(EncodableValue(key)));
}

// Fetches frames for a second; prints their rate and the last frame's counter (its first 8 bytes).
void FetchFrames(int id, int width, int height) {
  int frames = 0;
  uint64_t counter = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    int result = 0;
    uint8_t* frame = getImageFromCamera(id, &result, 1000, 0, width, height);
    if (frame == nullptr) {
      std::printf("getImageFromCamera -> %d\n", result);
      break;
    }
    if (result >= 8) std::memcpy(&counter, frame, sizeof counter);
    freeImageBuffer(frame);
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames: %d in %.2f s (%.1f fps), last frame counter %llu\n", frames, seconds, frames / seconds,
              static_cast<unsigned long long>(counter));
}

// A module camera's header, firmware versions and a few image controls; the margin run when `margin` is set.
void ShowModuleCamera(Host& host, const EncodableValue& id, bool margin) {
  const winsim::HostReply version = host.Call("getHeaderVersion", id);
  if (version.IsSuccess()) {
    host.Call(std::get<int32_t>(version.value) == 2 ? "getBootdataHeaderV2" : "getBootdataHeaderV3", id);
  }
  host.Call("getSensorFirmwareVersion", id);
  host.Call("getUSBFirmwareVersion", id);
  host.Call("ap1302I2CRead", dart::Map({{dart::String("handleId"), id}, {dart::String("regAddr"), dart::Int(0x2020)}}));
  host.Call("getISPImageProcessing", dart::List({id, dart::Int(0)}));
  host.Call("getISPImageProcessingRange", dart::List({id, dart::Int(0)}));
  host.Call("getUVCImageProcessing", dart::List({id, dart::Int(0)}));
  if (margin && host.Call("runGmslMarginAlgo", dart::List({id, dart::Int(1)})).IsSuccess()) host.WaitCompletion();
}

// A small version-3 boot-data image for a UCA module's EEPROM: the header, then content bytes.
winsim::Blob SensorImage() {
  winsim::SimBootHeader header;
  header.contentOffset = 125;
  header.productName = "KORB-CHANNEL-DEMO";
  header.hbFwVersion = {26, 7};
  header.vendorFwVersion = 2;
  header.contentLen = 131;
  winsim::Blob image = winsim::BootHeaderBytes(header);
  image.resize(image.size() + header.contentLen, 0x5A);
  return image;
}

// Rewrites a UCA module's EEPROM from a generated image, printing the progress and completion, then its new header;
// false when the image could not be written.
bool UpgradeSensor(Host& host, const EncodableValue& id) {
  const RunFolder folder;
  const std::optional<std::string> path = folder.Write("sensor.bin", SensorImage());
  if (!path) return false;
  if (host.Call("upgradeSensorFW", dart::List({id, dart::String(*path)})).IsSuccess()) host.WaitCompletion();
  host.Call("getBootdataHeaderV3", id);
  return true;
}

// Every module camera of the world (product types 2, 3 and 5), opened and shown; the first UCA module (type 3)
// upgraded. False when the upgrade's image could not be written.
bool ShowModuleCameras(Host& host, std::size_t count, int marginCamera) {
  bool upgraded = false;
  bool written = true;
  for (std::size_t index = 0; index < count && written; ++index) {
    const winsim::HostReply made = host.Call("initializeCameraDevice", dart::Int(static_cast<int64_t>(index)));
    if (!made.IsSuccess()) continue;
    const winsim::HostReply type = host.Call("getDeviceProductType", made.value);
    const int product = type.IsSuccess() ? std::get<int32_t>(type.value) : 0;
    if ((product == 2 || product == 3 || product == 5) && host.Call("openCamera", made.value).IsSuccess() &&
        host.WaitOpened()) {
      ShowModuleCamera(host, made.value, static_cast<int>(index) == marginCamera);
      if (product == 3 && !upgraded) {
        written = UpgradeSensor(host, made.value);
        upgraded = true;
      }
      host.Call("closeCamera", made.value);
    }
    host.Call("releaseCameraHandle", made.value);
  }
  return written;
}

int Run(int marginCamera) {
  Host host;
  host.Call("getPlatformVersion");
  host.Call("getZelkorSDKVersion");
  const winsim::HostReply names = host.Call("discoverCameraDevices");
  if (!names.IsSuccess() || std::get<flutter::EncodableList>(names.value).empty()) return 0;
  if (!ShowModuleCameras(host, std::get<flutter::EncodableList>(names.value).size(), marginCamera)) return 1;
  const winsim::HostReply initialised = host.Call("initializeCameraDevice", dart::Int(0));
  if (!initialised.IsSuccess()) return 1;
  const EncodableValue id = initialised.value;
  host.Call("getDeviceName", id);
  host.Call("getDeviceProductType", id);
  if (!host.Call("openCamera", id).IsSuccess() || !host.WaitOpened()) return 1;
  const winsim::HostReply formats = host.Call("getFormatList", id);
  if (!formats.IsSuccess() || std::get<flutter::EncodableList>(formats.value).empty()) return 1;
  const EncodableValue& format = std::get<flutter::EncodableList>(formats.value).front();
  const bool streaming = host.Call("setFormat", dart::List({id, dart::Int(IntAt(format, "index"))})).IsSuccess() &&
                         host.Call("startStreaming", id).IsSuccess();
  if (streaming) FetchFrames(std::get<int32_t>(id), IntAt(format, "width"), IntAt(format, "height"));
  host.Call("stopStreaming", id);
  host.Call("closeCamera", id);
  host.Call("releaseCameraHandle", id);
  return streaming ? 0 : 1;
}

}  // namespace

// "--margin-camera N": the margin run on the camera at index N as well.
int main(int argc, char** argv) {
  const int marginCamera = argc == 3 && std::strcmp(argv[1], "--margin-camera") == 0 ? std::atoi(argv[2]) : -1;
  return Run(marginCamera);
}
