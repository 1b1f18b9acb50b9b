// A host engine with the recording plug-in registered, the calls tests make on it, and a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <winsim/HostApp.h>

namespace reelcap_test {

flutter::EncodableValue StartArguments(const std::string& path, int width, int height, int fps);
flutter::EncodableValue FrameArguments(std::vector<uint8_t> bytes, int width, int height, int format);

// The int of a success reply; fails the test for any other reply.
int IntResult(const winsim::HostReply& reply);

class ReelcapHost {
 public:
  ReelcapHost();

  winsim::HostApp& App() { return app; }
  winsim::HostReply Call(const std::string& method, const flutter::EncodableValue& arguments = {});
  int Start(const std::string& path, int width, int height, int fps);
  int Stop();
  bool IsRecording();

 private:
  winsim::HostApp app;
};

// Hands a frame to the plug-in through addVideoFrameBuffer.
int HandIn(const std::vector<uint8_t>& bytes, int width, int height, int format);
// The test picture numbered `number` in `format` at width x height, handed in.
int HandInPicture(int number, int width, int height, int format);

// A folder of its own for one test, removed with its files at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  std::string File(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

}  // namespace reelcap_test
