// The second sample host: an application driving the channel plug-in as a Dart application would, through the
// engine stand-in, against the simulated cameras. Prints each reply and event as a line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <winsim/HostApp.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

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
    const auto event = app_.WaitEvent(kChannel, "onOperationComplete");
    if (!event) return false;
    std::printf("event %s %s\n", event->method.c_str(), winsim::ToText(event->arguments).c_str());
    const auto& map = std::get<flutter::EncodableMap>(event->arguments);
    const auto result = map.find(EncodableValue("result"));
    return result != map.end() && std::get_if<int32_t>(&result->second) != nullptr &&
           std::get<int32_t>(result->second) == 0;
  }

 private:
  winsim::HostApp app_;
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

int Run() {
  Host host;
  host.Call("getPlatformVersion");
  host.Call("getZelkorSDKVersion");
  const winsim::HostReply names = host.Call("discoverCameraDevices");
  if (!names.IsSuccess() || std::get<flutter::EncodableList>(names.value).empty()) return 0;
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

int main() { return Run(); }
