// A host engine with the recording plug-in registered, the calls tests make on it, and a scratch folder.
#include "ReelcapHost.h"

#include <gtest/gtest.h>
#include <reelcap_plugin/ReelcapPluginCApi.h>
#include <unistd.h>

#include <climits>

#include "TestPicture.h"

namespace reelcap_test {

using winsim::dart::Int;
using winsim::dart::String;

// The argument map that startRecording reads from.
flutter::EncodableValue StartArguments(const std::string& path, int width, int height, int fps) {
  return winsim::dart::Map({{String("outputPath"), String(path)},
                            {String("width"), Int(width)},
                            {String("height"), Int(height)},
                            {String("fps"), Int(fps)}});
}

// The argument map for a frame sent over the channel; its bytes are moved into the map.
flutter::EncodableValue FrameArguments(std::vector<uint8_t> bytes, int width, int height, int format) {
  return winsim::dart::Map({{String("frameBuffer"), winsim::dart::Bytes(std::move(bytes))},
                            {String("width"), Int(width)},
                            {String("height"), Int(height)},
                            {String("format"), Int(format)}});
}

// Answers INT_MIN when the reply is not a success with an int32, so the caller's comparison fails
// too, alongside the expectation failed here.
int IntResult(const winsim::HostReply& reply) {
  EXPECT_TRUE(reply.IsSuccess()) << winsim::ToText(reply);
  const auto* value = std::get_if<int32_t>(&reply.value);
  EXPECT_NE(value, nullptr) << winsim::ToText(reply);
  return value ? *value : INT_MIN;
}

// Registers the plug-in with the simulated engine; calls then reach it through the "reelcap"
// channel.
ReelcapHost::ReelcapHost() { app.Register(ReelcapPluginCApiRegisterWithRegistrar); }

winsim::HostReply ReelcapHost::Call(const std::string& method, const flutter::EncodableValue& arguments) {
  return app.Call("reelcap", method, arguments);
}

int ReelcapHost::Start(const std::string& path, int width, int height, int fps) {
  return IntResult(Call("startRecording", StartArguments(path, width, height, fps)));
}

// The stop encodes every frame still queued: slow under a sanitizer on a busy machine.
int ReelcapHost::Stop() { return IntResult(app.Call("reelcap", "stopRecording", {}, std::chrono::minutes(5))); }

// A reply that is not a bool counts as not recording, after failing the expectation.
bool ReelcapHost::IsRecording() {
  const winsim::HostReply reply = Call("isRecording");
  const auto* value = std::get_if<bool>(&reply.value);
  EXPECT_NE(value, nullptr) << winsim::ToText(reply);
  return value && *value;
}

// Calls the C entry point directly rather than the channel; the size is cast to int.
int HandIn(const std::vector<uint8_t>& bytes, int width, int height, int format) {
  return addVideoFrameBuffer(bytes.data(), static_cast<int>(bytes.size()), width, height, format);
}

// Draws the numbered picture at the given size and converts it to the format before handing it in.
int HandInPicture(int number, int width, int height, int format) {
  return HandIn(FormatBytes(MakePicture(width, height, number), format), width, height, format);
}

// The name depends only on the process id, so every ScratchFolder in one process names the same
// directory.
ScratchFolder::ScratchFolder()
    : path(std::filesystem::temp_directory_path() / ("reelcap-test-" + std::to_string(getpid()))) {
  std::filesystem::create_directories(path);
}

// Removes the folder with every file in it, including the recordings.
ScratchFolder::~ScratchFolder() { std::filesystem::remove_all(path); }

}  // namespace reelcap_test
