// The "reelcap" channel and the exports: registration, argument checks, state replies, platform queries, the
// encoding preference and the process-wide instance.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <reelcap_plugin/ReelcapPluginCApi.h>
#include <winsim/SystemInfo.h>

#include <zelkorsdk.h>

#include "RecordingReader.h"
#include "ReelcapHost.h"
#include "TestPicture.h"

namespace reelcap_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using winsim::HostReply;
using winsim::dart::Int;
using winsim::dart::String;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// RTLD_NOLOAD only finds the plug-in library if the test process has already loaded it; it never
// loads the library. dlclose then drops the reference this dlopen took.
TEST(RegistrationTest, TheChannelAnswersAndTheLibraryHasTheThreeExports) {
  ReelcapHost host;
  EXPECT_FALSE(host.IsRecording());
  void* library = dlopen(REELCAP_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"ReelcapPluginCApiRegisterWithRegistrar", "addVideoFrameBuffer", "setVideoEncodingPreference"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

// No host exists in this test, so the export is expected to answer -5 and print the
// instance-not-found line on stdout.
TEST(RegistrationTest, AFrameBeforeRegistrationFindsNoInstance) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -5);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("ERROR: Plugin instance not found!\n"));
}

TEST(RegistrationTest, AFrameAfterShutDownFindsNoInstance) {
  ReelcapHost host;
  // After the application shuts down, the export is expected to behave as if no plug-in had ever
  // registered.
  host.App().Shutdown();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -5);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("ERROR: Plugin instance not found!\n"));
}

// The last plug-in constructed takes the frames and keeps them when the first engine shuts down.
TEST(RegistrationTest, ASecondEnginesPluginStaysReachableWhenTheFirstShutsDown) {
  ScratchFolder folder;
  const std::string path = folder.File("second.avi");
  ReelcapHost first;
  ReelcapHost second;
  ASSERT_EQ(second.Start(path, kWidth, kHeight, 10), 0);
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  // The first engine shuts down between the two frames, yet both frames, 0 and 1, reach the second
  // host's file in order.
  first.App().Shutdown();
  EXPECT_EQ(HandInPicture(1, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  ASSERT_EQ(second.Stop(), 0);
  EXPECT_EQ(ReadRecording(path).FrameNumbers(), (std::vector<int>{0, 1}));
}

// An argument map without one key, and with the others as they should be.
flutter::EncodableValue Without(flutter::EncodableValue arguments, const char* key) {
  // The map is taken by value, so GoodStart and GoodFrame stay whole for the next case; a key that
  // is absent is left absent.
  std::get<flutter::EncodableMap>(arguments).erase(flutter::EncodableValue(key));
  return arguments;
}

flutter::EncodableValue With(flutter::EncodableValue arguments, const char* key, flutter::EncodableValue value) {
  // Adds the key or replaces its value.
  std::get<flutter::EncodableMap>(arguments)[flutter::EncodableValue(key)] = std::move(value);
  return arguments;
}

// Each case expects the arguments to be refused, so this path is never written.
flutter::EncodableValue GoodStart() { return StartArguments("/tmp/never.avi", kWidth, kHeight, 10); }
flutter::EncodableValue GoodFrame() { return FrameArguments({1, 2, 3}, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12); }

// `name` becomes the case's test-name suffix, and the arguments are built fresh by a function on
// each run.
struct ArgumentCase {
  const char* name;
  const char* method;
  flutter::EncodableValue (*arguments)();
  const char* message;
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// A refused call must reply with INVALID_ARGUMENTS, the case's message and null details, and leave
// no recording running.
TEST_P(ArgumentTest, RepliesInvalidArgumentsWithItsMessageAndNoDetails) {
  const ArgumentCase& c = GetParam();
  ReelcapHost host;
  const HostReply reply = host.Call(c.method, c.arguments());
  ASSERT_EQ(reply.kind, HostReply::Kind::kError) << winsim::ToText(reply);
  EXPECT_EQ(reply.code, "INVALID_ARGUMENTS");
  EXPECT_EQ(reply.message, c.message);
  EXPECT_TRUE(reply.value.IsNull());
  EXPECT_FALSE(host.IsRecording());
}

constexpr const char* kStartWrong = "Invalid argument types";
constexpr const char* kFrameWrong = "Invalid frame argument types";

// The two MissingBeforeWrongType cases show a missing key is reported before a wrong type. fps
// 1<<31 is 2147483648, one past the largest 32-bit int, and a Double of 240 is refused although it
// holds a whole number. frameBuffer must be a byte list, so a plain list or an Int32List is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ArgumentTest,
    ::testing::Values(ArgumentCase{"StartNull", "startRecording", [] { return flutter::EncodableValue(); },
                                   "Arguments must be a map"},
                      ArgumentCase{"StartList", "startRecording", [] { return winsim::dart::List({Int(1)}); },
                                   "Arguments must be a map"},
                      ArgumentCase{"StartNoPath", "startRecording", [] { return Without(GoodStart(), "outputPath"); },
                                   "Missing required arguments"},
                      ArgumentCase{"StartNoWidth", "startRecording", [] { return Without(GoodStart(), "width"); },
                                   "Missing required arguments"},
                      ArgumentCase{"StartNoHeight", "startRecording", [] { return Without(GoodStart(), "height"); },
                                   "Missing required arguments"},
                      ArgumentCase{"StartNoFps", "startRecording", [] { return Without(GoodStart(), "fps"); },
                                   "Missing required arguments"},
                      ArgumentCase{"StartMissingBeforeWrongType", "startRecording",
                                   [] { return With(Without(GoodStart(), "fps"), "width", String("wide")); },
                                   "Missing required arguments"},
                      ArgumentCase{"StartFps64Bit", "startRecording",
                                   [] { return With(GoodStart(), "fps", Int(int64_t{1} << 31)); }, kStartWrong},
                      ArgumentCase{"StartPathNumber", "startRecording",
                                   [] { return With(GoodStart(), "outputPath", Int(7)); }, kStartWrong},
                      ArgumentCase{"StartHeightDouble", "startRecording",
                                   [] { return With(GoodStart(), "height", winsim::dart::Double(240)); }, kStartWrong},
                      ArgumentCase{"FrameString", "addFrame", [] { return String("frame"); },
                                   "Frame arguments must be a map"},
                      ArgumentCase{"FrameNoBuffer", "addFrame", [] { return Without(GoodFrame(), "frameBuffer"); },
                                   "Missing required frame arguments"},
                      ArgumentCase{"FrameNoWidth", "addFrame", [] { return Without(GoodFrame(), "width"); },
                                   "Missing required frame arguments"},
                      ArgumentCase{"FrameNoHeight", "addFrame", [] { return Without(GoodFrame(), "height"); },
                                   "Missing required frame arguments"},
                      ArgumentCase{"FrameNoFormat", "addFrame", [] { return Without(GoodFrame(), "format"); },
                                   "Missing required frame arguments"},
                      ArgumentCase{"FrameMissingBeforeWrongType", "addFrame",
                                   [] { return With(Without(GoodFrame(), "format"), "frameBuffer", Int(3)); },
                                   "Missing required frame arguments"},
                      ArgumentCase{"FrameBufferListOfIntegers", "addFrame",
                                   [] {
                                     return With(GoodFrame(), "frameBuffer", winsim::dart::List({Int(1), Int(2)}));
                                   },
                                   kFrameWrong},
                      ArgumentCase{"FrameBufferInt32List", "addFrame",
                                   [] {
                                     return With(GoodFrame(), "frameBuffer", winsim::dart::Int32List({1, 2}));
                                   },
                                   kFrameWrong},
                      ArgumentCase{"FrameFormat64Bit", "addFrame",
                                   [] { return With(GoodFrame(), "format", Int(int64_t{1} << 40)); }, kFrameWrong}),
    [](const auto& info) { return std::string(info.param.name); });

// Method names match case-sensitively, so a name differing only in case is treated as unknown.
TEST(DispatchTest, ANameDifferingInCaseIsNotImplemented) {
  ReelcapHost host;
  EXPECT_EQ(host.Call("StartRecording", GoodStart()).kind, HostReply::Kind::kNotImplemented);
  EXPECT_EQ(host.Call("isrecording").kind, HostReply::Kind::kNotImplemented);
}

// Stopping and adding a frame while idle both answer -2, and neither starts a recording.
TEST(DispatchTest, StopWhileIdleAndFramesWhileIdleAnswerMinusTwo) {
  ReelcapHost host;
  EXPECT_EQ(host.Stop(), -2);
  EXPECT_EQ(IntResult(host.Call("addFrame", GoodFrame())), -2);
  EXPECT_FALSE(host.IsRecording());
}

// The text without its first `line`, and whether it held one.
bool RemoveLine(std::string& text, const std::string& line) {
  const size_t at = text.find(line);
  if (at == std::string::npos) return false;
  text.erase(at, line.size());
  return true;
}

// isRecording before, during and after; a second start answers -1, writes nothing and leaves the first recording as
// it was; frames over the channel join those of the export.
TEST(DispatchTest, ASecondStartLeavesTheFirstRecordingUntouched) {
  ScratchFolder folder;
  const std::string path = folder.File("first.avi");
  ReelcapHost host;
  EXPECT_FALSE(host.IsRecording());
  ::testing::internal::CaptureStdout();
  const int result = host.Start(path, kWidth, kHeight, 10);
  const std::string first = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(host.IsRecording());
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  ::testing::internal::CaptureStdout();
  // A second start with another path, size and rate must answer -1.
  EXPECT_EQ(host.Start(folder.File("second.avi"), 640, 480, 30), -1);
  std::string second = ::testing::internal::GetCapturedStdout();
  // The first recording's encoding thread writes its line when it runs: in either window or after both, but once.
  const std::string started = "[Reelcap] Encoding thread started\n";
  // The line may fall in either capture window; finding it in the second while it is also in the
  // first would mean a second thread had started.
  if (RemoveLine(second, started)) {
    EXPECT_THAT(first, Not(HasSubstr(started))) << "a second encoding thread";
  }
  // Apart from that line, the refused start prints nothing.
  EXPECT_EQ(second, "");
  // An RGB frame sent over the channel follows the export's NV12 frame, so the file holds frames 0
  // and 1.
  const Picture picture = MakePicture(kWidth, kHeight, 1);
  EXPECT_EQ(IntResult(host.Call("addFrame", FrameArguments(FormatBytes(picture, ZK_IMAGE_FORMAT_RGB), kWidth, kHeight,
                                                           ZK_IMAGE_FORMAT_RGB))),
            0);
  EXPECT_TRUE(host.IsRecording());
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_FALSE(host.IsRecording());
  const Recording recording = ReadRecording(path);
  // The width stays the first recording's 320, not the refused start's 640.
  EXPECT_EQ(recording.width, kWidth);
  EXPECT_EQ(recording.FrameNumbers(), (std::vector<int>{0, 1}));
  // The refused start never creates its file.
  EXPECT_FALSE(std::filesystem::exists(folder.File("second.avi")));
}

struct VersionCase {
  uint32_t major;
  uint32_t minor;
  const char* reply;
};

class PlatformVersionTest : public ::testing::TestWithParam<VersionCase> {};

// The simulated version is reset before the assertion, because a failed ASSERT returns early and
// would leave it set for later tests.
TEST_P(PlatformVersionTest, NamesTheWindowsVersion) {
  winsim::SetWindowsVersion(GetParam().major, GetParam().minor);
  ReelcapHost host;
  const HostReply reply = host.Call("getPlatformVersion");
  winsim::ResetWindowsVersion();
  ASSERT_TRUE(reply.IsSuccess());
  EXPECT_EQ(std::get<std::string>(reply.value), GetParam().reply);
}

// 10.0, 6.3 and 6.1 each get their own name; 6.0 gets the bare prefix with a trailing space.
INSTANTIATE_TEST_SUITE_P(Versions, PlatformVersionTest,
                         ::testing::Values(VersionCase{10, 0, "Windows 10+"}, VersionCase{6, 3, "Windows 8"},
                                           VersionCase{6, 1, "Windows 7"}, VersionCase{6, 0, "Windows "}));

struct DownloadsCase {
  const char* name;
  void (*arrange)();
  const char* reply;
};

class DownloadDirectoryTest : public ::testing::TestWithParam<DownloadsCase> {};

// The simulated folder is reset before asserting, for the same reason as in the version test.
TEST_P(DownloadDirectoryTest, AnswersTheFolderInUtf8OrThePublicFolder) {
  GetParam().arrange();
  ReelcapHost host;
  const HostReply reply = host.Call("getDownloadDirectory");
  winsim::ResetDownloadsFolder();
  ASSERT_TRUE(reply.IsSuccess());
  EXPECT_EQ(std::get<std::string>(reply.value), GetParam().reply);
}

// A non-ASCII path must come back byte for byte; a failing lookup and an empty folder both fall
// back to the public Downloads folder.
INSTANTIATE_TEST_SUITE_P(
    Lookups, DownloadDirectoryTest,
    ::testing::Values(DownloadsCase{"NonAscii",
                                    [] { winsim::SetDownloadsFolder("/home/zoë/Téléchargements \xF0\x9D\x84\x9E"); },
                                    "/home/zoë/Téléchargements \xF0\x9D\x84\x9E"},
                      DownloadsCase{"Failed", [] { winsim::FailDownloadsFolder(static_cast<int32_t>(0x80070002)); },
                                    "C:\\Users\\Public\\Downloads"},
                      DownloadsCase{"Empty", [] { winsim::SetDownloadsFolder(""); }, "C:\\Users\\Public\\Downloads"}),
    [](const auto& info) { return std::string(info.param.name); });

// The preference chooses the encoder of the next recording; a running one keeps its own.
TEST(PreferenceTest, ChoosesTheNextRecordingsEncoder) {
  ScratchFolder folder;
  ReelcapHost host;
  // Each recording sets the preference, checks the line it logs, starts, and hands in one frame,
  // so every file holds at least one encoded frame.
  const auto record = [&](const std::string& name, int preference) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setVideoEncodingPreference(preference), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("setVideoEncodingPreference called with encoding: " + std::to_string(preference) + "\n"));
    EXPECT_EQ(host.Start(folder.File(name), kWidth, kHeight, 10), 0);
    EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  };
  record("ffv1.avi", 0);
  // Changed while the FFV1 recording runs; the file read below must still be FFV1.
  EXPECT_EQ(setVideoEncodingPreference(1), 0);
  EXPECT_EQ(host.Stop(), 0);
  // -1 selects H.264, since any value other than 0 does.
  record("h264.avi", -1);
  EXPECT_EQ(host.Stop(), 0);
  record("h264-again.avi", 1);
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(ReadRecording(folder.File("ffv1.avi")).codec, "ffv1");
  EXPECT_EQ(ReadRecording(folder.File("h264.avi")).codec, "h264");
  EXPECT_EQ(ReadRecording(folder.File("h264-again.avi")).codec, "h264");
}

}  // namespace
}  // namespace reelcap_test
