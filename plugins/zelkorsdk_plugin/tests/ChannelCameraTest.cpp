// Device, stream and log methods against the simulated cameras, and the life of their handles.
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <winsim/RequestGate.h>
#include <winsim/SystemInfo.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

// Copies the first eight bytes of a frame into an integer in host byte order, using memcpy so the
// buffer needs no alignment; the stream walk expects this value to grow from one frame to the
// next.
uint64_t Counter(const uint8_t* frame) {
  uint64_t counter = 0;
  std::memcpy(&counter, frame, sizeof counter);
  return counter;
}

// Builds one entry as getFormatList is expected to report it for SmallCamera: always 64x32 at 30
// frames a second, with the position, media-type position and format code given as the reply
// carries them.
EncodableValue FormatMap(int index, int mediatypeIdx, int format) {
  return dart::Map({{dart::String("index"), dart::Int(index)},
                    {dart::String("mediatypeIdx"), dart::Int(mediatypeIdx)},
                    {dart::String("width"), dart::Int(64)},
                    {dart::String("height"), dart::Int(32)},
                    {dart::String("framerate"), dart::Int(30)},
                    {dart::String("format"), dart::Int(format)}});
}

// One camera of each product family (the configuration's lists) and a generic one.
struct Kind {
  // The simulated camera's id, which is also appended to the listed name as "-SN" plus id and must
  // appear in the device path.
  const char* id;
  // Friendly name; narrowed character by character for the expected replies, so it must stay
  // ASCII.
  const wchar_t* name;
  uint16_t pid;
  // The expected getDeviceProductType reply.
  int productType;
  // The expected isZelkorCamera reply; 0 also marks a camera discovery lists with its serial
  // suffix, and -1 one listed by its bare name.
  int isZelkor;
};
// The order is the device index: the walk initialises kKinds[i] with index i, which holds because
// discovery is checked to list the cameras in this order.
const Kind kKinds[] = {
    {"webcam", L"USB2.0 HD Webcam", 0x6366, 1, -1},
    {"uca", L"SimCam UA100", 0x00F3, 3, 0},
    {"ucb", L"SimCam UB100", 0x00C3, 2, 0},
    {"ucc", L"SimCam UC100", 0x00C5, 5, 0},
};

TEST_F(Channel, WalksTheRoadOfEachKindOfCamera) {
  for (size_t index = 0; index < std::size(kKinds); ++index) {
    winsim::SimCamera camera = SmallCamera(kKinds[index].id, kKinds[index].name, kKinds[index].pid);
    // Each camera gets its own port, numbered from 1.
    camera.usb.port = static_cast<int>(index) + 1;
    winsim::World::Get().Attach(camera);
  }
  std::vector<EncodableValue> names;
  flutter::EncodableList listed;  // a family's camera listed with its serial number
  for (const Kind& kind : kKinds) {
    // Truncates each wchar_t to a char, which is exact only for ASCII names such as these.
    const std::string name(kind.name, kind.name + wcslen(kind.name));
    names.push_back(dart::String(name));
    // For example "SimCam UA100" is expected as "SimCam UA100-SNuca", while the webcam is listed
    // as "USB2.0 HD Webcam".
    listed.push_back(dart::String(kind.isZelkor == 0 ? name + "-SN" + kind.id : name));
  }
  EXPECT_REPLY(Call("discoverCameraDevices"), Success(EncodableValue(listed)));

  int first = 0;  // ids run on from those earlier tests of the process took
  for (size_t index = 0; index < std::size(kKinds); ++index) {
    const Kind& kind = kKinds[index];
    SCOPED_TRACE(kind.id);
    const int id = Initialize(static_cast<int>(index));
    if (index == 0) first = id;
    // Ids are consecutive within the test: first, first + 1, up to first + 3 for the four kinds.
    EXPECT_EQ(id, first + static_cast<int>(index));
    EXPECT_REPLY(Call("getDeviceName", dart::Int(id)), Success(names[index]));
    EXPECT_REPLY(Call("getDeviceInterfaceType", dart::Int(id)), Success(dart::String("USB")));
    EXPECT_REPLY(Call("getDeviceProductType", dart::Int(id)), Success(dart::Int(kind.productType)));
    EXPECT_REPLY(Call("isZelkorCamera", dart::Int(id)), Success(dart::Int(kind.isZelkor)));
    EXPECT_REPLY(Call("getUSBDeviceSpeed", dart::Int(id)), Success(dart::Int(2)));
    const HostReply path = Call("getDevicePath", dart::Int(id));
    // std::get throws if the reply is not a string; the path must contain "6&" directly followed
    // by the kind's id.
    EXPECT_NE(std::get<std::string>(path.value).find(std::string("6&") + kind.id), std::string::npos);
    // Only success is checked here, not the hardware id's value.
    EXPECT_TRUE(Call("getHardwareID", dart::Int(id)).IsSuccess());

    // Open also waits for the open's completion event; 0 is that event's result.
    EXPECT_EQ(Open(id), 0);
    // Two formats in the order of SmallCamera's media types.
    EXPECT_REPLY(Call("getFormatList", dart::Int(id)), Success(dart::List({FormatMap(0, 0, 1), FormatMap(1, 1, 3)})));
    EXPECT_REPLY(Call("setFormat", dart::List({dart::Int(id), dart::Int(0)})), Success(dart::Int(0)));
    EXPECT_REPLY(Call("startStreaming", dart::Int(id)), Success(dart::Int(0)));
    uint64_t previous = 0;
    for (int frame = 0; frame < 3; ++frame) {
      int result = 0;
      uint8_t* buffer = getImageFromCamera(id, &result, kWaitMs, 0, 64, 32);
      ASSERT_NE(buffer, nullptr) << result;
      // Format 0 has two bytes a pixel, so a 64x32 frame is 64 * 32 * 2 = 4096 bytes.
      EXPECT_EQ(result, 64 * 32 * 2);
      // previous starts at 0, so the first frame's counter must be at least 1.
      EXPECT_GT(Counter(buffer), previous);
      previous = Counter(buffer);
      freeImageBuffer(buffer);
    }
    EXPECT_REPLY(Call("stopStreaming", dart::Int(id)), Success(dart::Int(0)));
    EXPECT_REPLY(Call("closeCamera", dart::Int(id)), Success(dart::Int(0)));
    // TearDown releases this id again; that second release answers -1 and prints a warning, as the
    // release test below shows.
    EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  }
}

// A camera initialised but never opened: format and stream requests fail with details -1,
// stopStreaming still succeeds with -1, and a fetch with no wait returns null with -3.
TEST_F(Channel, PassesTheFailuresOfACameraNeverOpenedOn) {
  winsim::World::Get().Attach(SmallCamera("cam", L"Closed Cam", testsupport::kTestPid));
  const int id = Initialize();
  EXPECT_REPLY(Call("getFormatList", dart::Int(id)),
               Error("ZELKORSDK_ERROR", "Failed to get format list", dart::Int(-1)));
  // setFormat on this camera carries the format-list message, not a set-format one.
  EXPECT_REPLY(Call("setFormat", dart::List({dart::Int(id), dart::Int(0)})),
               Error("ZELKORSDK_ERROR", "Failed to get format list", dart::Int(-1)));
  EXPECT_REPLY(Call("startStreaming", dart::Int(id)),
               Error("ZELKORSDK_ERROR", "Failed to start streaming", dart::Int(-1)));
  EXPECT_REPLY(Call("stopStreaming", dart::Int(id)), Success(dart::Int(-1)));
  int result = 0;
  EXPECT_EQ(getImageFromCamera(id, &result, 0, 0, 64, 32), nullptr);
  EXPECT_EQ(result, -3);
}

// With one camera, indices 1 and -1 are refused, and neither refusal takes an id: if the first
// Initialize gave 7, the next gives 8.
TEST_F(Channel, RefusesADeviceIndexOutsideTheListWithoutUsingAnId) {
  winsim::World::Get().Attach(SmallCamera("cam", L"Only Cam", testsupport::kTestPid));
  const int before = Initialize(0);
  for (int index : {1, -1}) {
    EXPECT_REPLY(Call("initializeCameraDevice", dart::Int(index)),
                 Error("ZELKORSDK_ERROR", "Failed to create camera device"));
  }
  EXPECT_EQ(Initialize(0), before + 1);
}

TEST_F(Channel, ListsNoCameraInAnEmptyWorld) {
  EXPECT_REPLY(Call("discoverCameraDevices"), Success(dart::List({})));
  EXPECT_REPLY(Call("initializeCameraDevice", dart::Int(0)),
               Error("ZELKORSDK_ERROR", "Failed to create camera device"));
}

TEST_F(Channel, NamesTheReportedWindowsVersion) {
  struct Case {
    uint32_t major, minor;
    const char* text;
  };
  // 6.3 and 6.2 both name Windows 8, and 6.0 is expected as "Windows " with nothing after it.
  for (const Case& c : {Case{10, 0, "Windows 10+"}, Case{6, 3, "Windows 8"}, Case{6, 2, "Windows 8"},
                        Case{6, 1, "Windows 7"}, Case{6, 0, "Windows "}}) {
    winsim::SetWindowsVersion(c.major, c.minor);
    EXPECT_REPLY(Call("getPlatformVersion"), Success(dart::String(c.text))) << c.major << "." << c.minor;
  }
  // Restores the default so later tests in the process see it.
  winsim::ResetWindowsVersion();
}

// Levels 7, INT_MIN and 2 are all answered 0; the level is written as -2147483647 - 1 because
// 2147483648 does not fit an int literal.
TEST_F(Channel, SetsTheLogLevelAndAnswersAFailedLogFileWithMinusOne) {
  EXPECT_REPLY(Call("setLogLevel", dart::Int(7)), Success(dart::Int(0)));
  EXPECT_REPLY(Call("setLogLevel", dart::Int(-2147483647 - 1)), Success(dart::Int(0)));
  EXPECT_REPLY(Call("setLogLevel", dart::Int(2)), Success(dart::Int(0)));
  // A folder under /proc cannot be created, and the failure comes back as a success carrying -1.
  EXPECT_REPLY(Call("setLogFile", dart::String("/proc/zelkorsdk-no-such-folder/logs")), Success(dart::Int(-1)));
}

TEST_F(Channel, SendsAFriendlyNameWithALoneSurrogateAsValidText) {
  // U+D800 is a high surrogate with no low one after it; both replies must still be strings.
  winsim::World::Get().Attach(
      SmallCamera("cam", std::wstring(L"Cam ") + wchar_t(0xD800) + L"!", testsupport::kTestPid));
  const HostReply names = Call("discoverCameraDevices");
  ASSERT_TRUE(names.IsSuccess()) << winsim::ToText(names);
  const int id = Initialize();
  const HostReply name = Call("getDeviceName", dart::Int(id));
  ASSERT_TRUE(name.IsSuccess()) << winsim::ToText(name);
  // Discovery and getDeviceName must give the same text for it, and the "Cam " prefix must
  // survive.
  EXPECT_REPLY(names, Success(dart::List({name.value})));
  EXPECT_EQ(std::get<std::string>(name.value).rfind("Cam ", 0), 0u);
}

// The first release answers 0; a second release, or one of an id never issued, answers -1 and
// prints a warning; stopStreaming on a released id answers 0 with a notice; every other handle
// method answers INVALID_HANDLE.
TEST_F(Channel, ReleasesHandlesOnceAndAnswersForReleasedOnes) {
  winsim::World::Get().Attach(SmallCamera("cam", L"Release Cam", testsupport::kTestPid));
  const int id = Initialize();
  const std::string warning = "[CameraHandleManager] WARNING: Attempted to remove non-existent handle ID: ";
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  // Capture starts after the first release, so only the three later lines are compared, in order.
  testing::internal::CaptureStdout();
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(-3)), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("stopStreaming", dart::Int(id)), Success(dart::Int(0)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            warning + std::to_string(id) + "\n" + warning +
                "-3\n[ZelkorSDKPlugin] stopStreaming ignored for released handle ID: " + std::to_string(id) + "\n");
  for (const char* method :
       {"openCamera", "closeCamera", "isZelkorCamera", "getDeviceName", "getDeviceInterfaceType", "getDevicePath",
        "getDeviceProductType", "getHardwareID", "getUSBDeviceSpeed", "getFormatList", "startStreaming"}) {
    EXPECT_REPLY(Call(method, dart::Int(id)), InvalidHandle()) << method;
  }
  EXPECT_REPLY(Call("setFormat", dart::List({dart::Int(id), dart::Int(0)})), InvalidHandle());
  EXPECT_EQ(Initialize(), id + 1) << "a released id is not issued again";
}

// Releasing a camera whose teardown hangs inside the platform holds no lock another handle's lookup needs.
TEST_F(Channel, ATeardownHeldInThePlatformBlocksNoOtherLookup) {
  winsim::World::Get().Attach(SmallCamera("held", L"Held Cam", testsupport::kTestPid));
  winsim::World::Get().Attach(SmallCamera("free", L"Free Cam", testsupport::kTestPid));
  // The held camera is only opened, while the free one, at index 1, is streaming.
  const int heldId = Initialize(0);
  const int freeId = Streaming(1);
  ASSERT_EQ(Open(heldId), 0);
  auto gate = std::make_shared<winsim::RequestGate>();
  // The gate is set after the open, so the release below stops at it during the camera's teardown.
  winsim::World::Get().Update("held", [&](winsim::SimCamera& camera) { camera.shutdownGate = gate; });
  // The release runs on its own thread because its call blocks until the gate opens.
  std::thread release([&] { EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(heldId)), Success(dart::Int(0))); });
  // Waits until the release has reached the gate, so the fetch below runs while that teardown is
  // held.
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  int result = 0;
  // The free camera must still yield a frame within kWaitMs.
  uint8_t* frame = getImageFromCamera(freeId, &result, kWaitMs, 0, 64, 32);
  EXPECT_NE(frame, nullptr) << result;
  freeImageBuffer(frame);
  // Opening the gate lets the release finish; the join must come before gate and heldId, captured
  // by reference, leave scope.
  gate->Open();
  release.join();
}

}  // namespace
}  // namespace channeltest
