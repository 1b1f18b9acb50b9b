// The recording plug-in's shell: registration, the "reelcap" channel, the process-wide instance and preference.
#include "ReelcapPlugin.h"

#include <VersionHelpers.h>
#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>
#include <turbojpeg.h>

#include <array>
#include <climits>
#include <optional>
#include <shared_mutex>

#include "ConsoleLine.h"
#include "DownloadsFolder.h"

namespace reelcap {

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using MethodResult = flutter::MethodResult<EncodableValue>;

// The plug-in addVideoFrameBuffer feeds; held exclusively while it changes, shared for a whole hand-off.
std::shared_mutex instanceMutex;
// This is set by each constructor, and cleared by a destructor only while it still names that
// plug-in.
ReelcapPlugin* instance = nullptr;

// 0: FFV1; any other value: H.264. Read when a recording starts.
std::atomic<int> encodingPreference{1};

// Checks run from newest to oldest, so the first match wins; for example, version 6.3 passes the
// 6.2 check and reports "Windows 8".
std::string PlatformVersion() {
  if (IsWindowsVersionOrGreater(10, 0, 0)) return "Windows 10+";
  if (IsWindowsVersionOrGreater(6, 2, 0)) return "Windows 8";
  if (IsWindowsVersionOrGreater(6, 1, 0)) return "Windows 7";
  return "Windows ";
}

// The messages of one method's argument errors.
struct ArgumentErrors {
  const char* notMap;
  const char* missing;
  const char* wrongType;
};

// These are the messages for startRecording and for addFrame; both use the same error code.
constexpr ArgumentErrors kStartErrors{"Arguments must be a map", "Missing required arguments",
                                      "Invalid argument types"};
constexpr ArgumentErrors kFrameErrors{"Frame arguments must be a map", "Missing required frame arguments",
                                      "Invalid frame argument types"};

// The four values of the map under `keys`, all looked up before any is used; an error reply when the arguments are
// not a map or a key is missing.
std::optional<std::array<const EncodableValue*, 4>> FindArguments(const EncodableValue* arguments,
                                                                  const std::array<const char*, 4>& keys,
                                                                  const ArgumentErrors& errors, MethodResult& result) {
  // Absent arguments and arguments of any other variant both get the not-a-map reply.
  const auto* map = arguments ? std::get_if<EncodableMap>(arguments) : nullptr;
  if (map == nullptr) {
    result.Error("INVALID_ARGUMENTS", errors.notMap);
    return std::nullopt;
  }
  std::array<const EncodableValue*, 4> values{};
  // Keys are checked in order, and the first missing one answers the result. The returned pointers
  // point into the map and live only as long as the arguments.
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto found = map->find(EncodableValue(keys[i]));
    if (found == map->end()) {
      result.Error("INVALID_ARGUMENTS", errors.missing);
      return std::nullopt;
    }
    values[i] = &found->second;
  }
  return values;
}

}  // namespace

// The registrar takes ownership of the plug-in, while the handler keeps only a non-owning pointer
// to it.
void ReelcapPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  auto channel = std::make_unique<flutter::MethodChannel<EncodableValue>>(registrar->messenger(), "reelcap",
                                                                          &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<ReelcapPlugin>();
  channel->SetMethodCallHandler([pluginPointer = plugin.get()](const auto& call, auto result) {
    pluginPointer->HandleMethodCall(call, std::move(result));
  });
  registrar->AddPlugin(std::move(plugin));
}

int ReelcapPlugin::AddFrameToInstance(const uint8_t* buffer, int size, int width, int height, int format) {
  // The shared lock is held through AddFrame, so a destructor taking the exclusive lock waits
  // until the hand-off ends. Without a plug-in the answer is -5.
  std::shared_lock lock(instanceMutex);
  if (instance == nullptr) {
    OutLine("ERROR: Plugin instance not found!");
    return -5;
  }
  return instance->AddFrame(buffer, size, width, height, format);
}

int ReelcapPlugin::SetVideoEncodingPreference(int encoding) {
  OutLine("setVideoEncodingPreference called with encoding: " + std::to_string(encoding));
  // This is only stored; a recording already running keeps the encoding it started with.
  encodingPreference = encoding;
  return 0;
}

// Any value other than 0, negative ones included, selects H.264.
bool ReelcapPlugin::EncodesH264() { return encodingPreference != 0; }

ReelcapPlugin::ReelcapPlugin() {
  {
    // The exclusive lock publishes this plug-in while no frame hand-off is in progress.
    std::unique_lock lock(instanceMutex);
    instance = this;
  }
  jpegDecompressor = tjInitDecompress();
  // Failure is only logged; MJPEG frames are then refused by DecodeMjpegFrame with -5.
  if (jpegDecompressor == nullptr) ErrLine("Failed to initialize TurboJPEG decompressor");
}

ReelcapPlugin::~ReelcapPlugin() {
  // The recording is stopped and the decompressor destroyed before the instance pointer is cleared
  // under the exclusive lock.
  if (recording) StopRecording();
  if (jpegDecompressor != nullptr) tjDestroy(jpegDecompressor);
  jpegDecompressor = nullptr;
  std::unique_lock lock(instanceMutex);
  // With several engines the pointer may already follow another plug-in, which stays reachable.
  if (instance == this) instance = nullptr;
}

void ReelcapPlugin::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call,
                                     std::unique_ptr<MethodResult> result) {
  // Each branch answers the result exactly once; the two handlers answer it through a reference.
  const std::string& method = call.method_name();
  if (method == "getPlatformVersion") {
    result->Success(EncodableValue(PlatformVersion()));
  } else if (method == "getDownloadDirectory") {
    // The public Downloads path is returned when the user's known folder cannot be found.
    result->Success(EncodableValue(GetDownloadsFolder(FOLDERID_Downloads, "C:\\Users\\Public\\Downloads")));
  } else if (method == "startRecording") {
    HandleStartRecording(call.arguments(), *result);
  } else if (method == "stopRecording") {
    result->Success(EncodableValue(StopRecording()));
  } else if (method == "isRecording") {
    result->Success(EncodableValue(recording.load()));
  } else if (method == "addFrame") {
    HandleAddFrame(call.arguments(), *result);
  } else {
    result->NotImplemented();
  }
}

void ReelcapPlugin::HandleStartRecording(const EncodableValue* arguments, MethodResult& result) {
  const auto values = FindArguments(arguments, {"outputPath", "width", "height", "fps"}, kStartErrors, result);
  // FindArguments has already sent the error reply.
  if (!values) return;
  const auto* path = std::get_if<std::string>((*values)[0]);
  const auto* w = std::get_if<int32_t>((*values)[1]);
  const auto* h = std::get_if<int32_t>((*values)[2]);
  const auto* rate = std::get_if<int32_t>((*values)[3]);
  // Each number must arrive as a 32-bit int; any other variant gets the wrong-type reply. The
  // reply carries StartRecording's code.
  if (!path || !w || !h || !rate) return result.Error("INVALID_ARGUMENTS", kStartErrors.wrongType);
  result.Success(EncodableValue(StartRecording(*path, *w, *h, *rate)));
}

void ReelcapPlugin::HandleAddFrame(const EncodableValue* arguments, MethodResult& result) {
  const auto values = FindArguments(arguments, {"frameBuffer", "width", "height", "format"}, kFrameErrors, result);
  if (!values) return;
  const auto* bytes = std::get_if<std::vector<uint8_t>>((*values)[0]);
  const auto* w = std::get_if<int32_t>((*values)[1]);
  const auto* h = std::get_if<int32_t>((*values)[2]);
  const auto* format = std::get_if<int32_t>((*values)[3]);
  if (!bytes || !w || !h || !format) return result.Error("INVALID_ARGUMENTS", kFrameErrors.wrongType);
  // A count past int's range reaches AddFrame negative and is refused there.
  const int count = bytes->size() > INT_MAX ? -1 : static_cast<int>(bytes->size());
  result.Success(EncodableValue(AddFrame(bytes->data(), count, *w, *h, *format)));
}

}  // namespace reelcap
