// The road of a camera through the exports: open, formats, frames, controls, and concurrent use.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <winsim/FaultPlan.h>
#include <winsim/StreamCall.h>
#include <winsim/World.h>

#include "support/LogCapture.h"

namespace {

// Each ZkGetImage call below takes this as its wait in milliseconds, so a broken stream fails the
// test after five seconds instead of blocking it.
constexpr uint16_t kWaitMs = 5000;  // only guards against a hang

// Reads the first eight bytes of a frame as a counter in host byte order; the frame must hold at
// least eight bytes. Copying with memcpy avoids an unaligned or aliased read.
uint64_t Counter(const std::vector<uint8_t>& frame) {
  uint64_t counter = 0;
  std::memcpy(&counter, frame.data(), sizeof counter);
  return counter;
}

// Each test starts from a world holding one camera, "cam", with two 64x32 types at 30/1: MJPG at
// index 0 and YUY2 at index 1. TearDown clears it again so no device outlives its test.
class CameraRoad : public testing::Test {
 protected:
  void SetUp() override {
    winsim::World::Get().Clear();
    winsim::SimCamera camera;
    camera.id = "cam";
    camera.friendlyName = L"Road Cam";
    camera.vid = 0x04B4;
    camera.pid = 0x00F3;
    camera.mediaTypes = {winsim::VideoMediaType(MFVideoFormat_MJPG, 64, 32, 30, 1),
                         winsim::VideoMediaType(MFVideoFormat_YUY2, 64, 32, 30, 1)};
    winsim::World::Get().Attach(camera);
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  // Index 0 is the only attached camera. EXPECT is used because ASSERT cannot return from a
  // non-void function, so a failure is recorded and the camera, possibly null, is still returned.
  static std::shared_ptr<ZkCamera> OpenCamera() {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
    EXPECT_NE(camera, nullptr);
    EXPECT_EQ(ZkOpen(camera), 0);
    return camera;
  }

  // Gives a camera that is open, set to kYuy2 and started, for tests that begin mid-stream.
  static std::shared_ptr<ZkCamera> Streaming() {
    std::shared_ptr<ZkCamera> camera = OpenCamera();
    EXPECT_EQ(ZkSetFormat(camera, kYuy2), 0);
    EXPECT_EQ(ZkStartStreaming(camera), 0);
    return camera;
  }

  // Media type index 1 picks the YUY2 type, the second one attached in SetUp.
  static constexpr ZkFormat kYuy2{1, 64, 32, 30, ZK_IMAGE_FORMAT_YUY2};
  // YUY2 takes two bytes per pixel: 64 * 32 * 2 = 4096 bytes per frame.
  static constexpr int kYuy2Bytes = 64 * 32 * 2;
};

TEST_F(CameraRoad, StreamsFramesFromOpenToClose) {
  std::shared_ptr<ZkCamera> camera = OpenCamera();
  std::vector<ZkFormat> formats;
  ASSERT_EQ(ZkGetFormatList(camera, formats), 0);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].format, ZK_IMAGE_FORMAT_MJPG);
  EXPECT_EQ(formats[1].mediatypeIdx, 1);
  EXPECT_EQ(formats[1].format, ZK_IMAGE_FORMAT_YUY2);
  ASSERT_EQ(ZkSetFormat(camera, formats[1]), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);

  // The buffer is twice the frame, 8192 bytes, so the checks show that size is rewritten to the
  // frame's 4096 rather than left at the buffer's length.
  std::vector<uint8_t> frame(kYuy2Bytes * 2);
  uint64_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    int size = static_cast<int>(frame.size());
    ASSERT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_OK);
    EXPECT_EQ(size, kYuy2Bytes);
    EXPECT_GT(Counter(frame), previous) << "every frame is a new one";
    previous = Counter(frame);
  }
  EXPECT_EQ(ZkStopStreaming(camera), 0);
  // No ZkSetFormat comes between stop and start, so the format chosen before the stop must still
  // hold.
  ASSERT_EQ(ZkStartStreaming(camera), 0) << "a stopped camera starts again with its format";
  int size = static_cast<int>(frame.size());
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_OK);
  EXPECT_EQ(size, kYuy2Bytes);
  EXPECT_EQ(ZkClose(camera), 0);
  // A zero wait shows that a closed camera answers NO_DEVICE at once, without waiting for a frame.
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, 0), ZK_CAPTURE_RESULT_NO_DEVICE);
}

TEST_F(CameraRoad, FailedFormatEnumerationGivesMinusOneWithWhatWasFound) {
  // The native-type query for index 0 fails with E_FAIL on every call, so enumeration cannot
  // finish.
  winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) {
    camera.streamFaults =
        std::make_shared<winsim::FaultPlan<winsim::StreamCall>>(std::vector<winsim::FaultRule<winsim::StreamCall>>{
            {winsim::StreamCall::At(winsim::StreamCall::Kind::kNativeType, 0), winsim::FaultSchedule::Always(),
             winsim::Fault::Result(E_FAIL)}});
  });
  std::shared_ptr<ZkCamera> camera = OpenCamera();
  // The list starts with one entry so the test shows a failed enumeration clears it instead of
  // leaving stale entries.
  std::vector<ZkFormat> formats{ZkFormat{}};
  EXPECT_EQ(ZkGetFormatList(camera, formats), -1);
  EXPECT_TRUE(formats.empty());
}

TEST_F(CameraRoad, OpeningTwiceKeepsOneWorkingStreamer) {
  std::shared_ptr<ZkCamera> camera = OpenCamera();
  // A second open of an already open camera answers 0, and the stream set up afterwards still
  // delivers a frame.
  ASSERT_EQ(ZkOpen(camera), 0);
  ASSERT_EQ(ZkSetFormat(camera, kYuy2), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);
  std::vector<uint8_t> frame(kYuy2Bytes);
  int size = kYuy2Bytes;
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_OK);
}

TEST_F(CameraRoad, SecondCameraObjectOnAStreamingDeviceIsInUse) {
  std::shared_ptr<ZkCamera> first = Streaming();
  std::shared_ptr<ZkCamera> second = OpenCamera();
  ASSERT_EQ(ZkSetFormat(second, kYuy2), 0);
  // The second object's format is accepted, but its start is refused with IN_USE while the first
  // object streams the device.
  EXPECT_EQ(ZkStartStreaming(second), ZK_CAPTURE_RESULT_IN_USE);
}

TEST_F(CameraRoad, UnpluggedDeviceCannotBeOpened) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_NE(camera, nullptr);
  // The device goes away after the camera object exists but before it is opened, so the open
  // itself meets the missing device.
  winsim::World::Get().Detach("cam");
  LogCapture capture;
  EXPECT_EQ(ZkOpen(camera), -1);
  EXPECT_TRUE(capture.Has("ActivateObject FAILED, errMsg = Unknown error 0xC00D3EA2"));
  EXPECT_TRUE(capture.Has("Failed to create streamer"));
  long value = 0;
  int flag = 0;
  // No control object survives the failed open, so a control read answers -1.
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_GAIN, value, flag), -1)
      << "a failed open leaves no control behind";
}

TEST_F(CameraRoad, UnplugWhileStreamingFailsUntilStop) {
  std::shared_ptr<ZkCamera> camera = Streaming();
  winsim::World::Get().Detach("cam");
  std::vector<uint8_t> frame(kYuy2Bytes);
  int result = ZK_CAPTURE_RESULT_OK;
  // Frames already on their way may still be delivered after the unplug, so up to five requests
  // run until one does not answer OK.
  for (int i = 0; i < 5 && result == ZK_CAPTURE_RESULT_OK; ++i) {
    int size = kYuy2Bytes;
    result = ZkGetImage(camera, frame.data(), &size, kWaitMs);
  }
  EXPECT_EQ(result, ZK_CAPTURE_RESULT_NO_DEVICE);
  int size = kYuy2Bytes;
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_NO_DEVICE) << "until stop";
  LogCapture capture;
  // Stopping tries to rebuild the device, which fails once it is detached, so the stop answers -1.
  EXPECT_EQ(ZkStopStreaming(camera), -1);
  EXPECT_TRUE(capture.Has("Failed to reinitialize VideoDevice"));
}

// flag is what the caller passes. platformProperty and platformFlags are what the simulated device
// must end up storing: 1 in the automatic rows, 2 in the manual ones.
struct ControlCase {
  const char* name;
  ZK_UVC_IMAGE_PROPERTIES property;
  int flag;
  bool cameraControl;  // which platform set the property lives in
  int32_t platformProperty;
  int32_t platformFlags;
};

class UVCImageControls : public CameraRoad, public testing::WithParamInterface<ControlCase> {};

// Returns a pointer into the given camera's table, valid only while that camera lives, or null
// when the property is absent.
const winsim::SimProperty* FindProperty(const winsim::SimCamera& camera, bool cameraControl, int32_t property) {
  const auto& table = cameraControl ? camera.cameraControl : camera.procAmp;
  for (const winsim::SimProperty& entry : table) {
    if (entry.property == property) return &entry;
  }
  return nullptr;
}

TEST_P(UVCImageControls, SetReachesThePlatformPropertyWithItsFlag) {
  const ControlCase& row = GetParam();
  constexpr int32_t kDeviceValue = 17;
  winsim::World::Get().Update("cam", [&](winsim::SimCamera& camera) {
    auto& table = row.cameraControl ? camera.cameraControl : camera.procAmp;
    // The one table entry gives the range checked at the end (-100 to 100, step 1, default 5) and
    // a device value of 17.
    table = {{row.platformProperty, -100, 100, 1, 5, 3, kDeviceValue, 2}};
  });
  // The automatic flag hands the value to the device, which keeps its own; manual applies 42.
  const int32_t current = row.platformFlags == 1 ? kDeviceValue : 42;
  std::shared_ptr<ZkCamera> camera = OpenCamera();
  ASSERT_EQ(ZkSetUVCImageProcessing(camera, row.property, 42, row.flag), 0);
  // The device is copied so the pointer FindProperty returns stays valid for the checks below.
  const winsim::SimCamera device = *winsim::World::Get().Find("cam");
  const winsim::SimProperty* stored = FindProperty(device, row.cameraControl, row.platformProperty);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->value, current);
  EXPECT_EQ(stored->flags, row.platformFlags);

  long value = 0, min = 0, max = 0, step = 0, defaultValue = 0;
  // The flag starts at 9 so the checks show the read overwrites it.
  int flag = 9;
  ASSERT_EQ(ZkGetUVCImageProcessing(camera, row.property, value, flag), 0);
  EXPECT_EQ(value, current);
  // Read back, automatic reports flag 1 and manual reports 0.
  EXPECT_EQ(flag, row.platformFlags == 1 ? 1 : 0);
  ASSERT_EQ(ZkGetUVCImageProcessingRange(camera, row.property, min, max, step, defaultValue), 0);
  EXPECT_EQ(std::vector<long>({min, max, step, defaultValue}), std::vector<long>({-100, 100, 1, 5}));
}

// Each row's name becomes its test name. In AnyNonZeroFlagIsAuto, a caller flag of 7 is stored as
// automatic (1), like flag 1.
INSTANTIATE_TEST_SUITE_P(
    Properties, UVCImageControls,
    testing::Values(ControlCase{"ExposureAuto", ZK_UVC_IMAGE_PROPERTIES_EXPOSURE, 1, true, 4, 1},
                    ControlCase{"ExposureManual", ZK_UVC_IMAGE_PROPERTIES_EXPOSURE, 0, true, 4, 2},
                    ControlCase{"AnyNonZeroFlagIsAuto", ZK_UVC_IMAGE_PROPERTIES_EXPOSURE, 7, true, 4, 1},
                    ControlCase{"BrightnessIsProcAmpZero", ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, 0, false, 0, 2},
                    ControlCase{"PanIsCameraControlZero", ZK_UVC_IMAGE_PROPERTIES_PAN, 0, true, 0, 2},
                    ControlCase{"GainIsProcAmpNine", ZK_UVC_IMAGE_PROPERTIES_GAIN, 1, false, 9, 1},
                    ControlCase{"FocusIsCameraControlSix", ZK_UVC_IMAGE_PROPERTIES_FOCUS, 0, true, 6, 2}),
    [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST_F(CameraRoad, ControlsRefuseUnknownAndMissingProperties) {
  // With procAmp emptied, gain (proc-amp property 9 in the table above) is missing from the
  // device.
  winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) { camera.procAmp.clear(); });
  std::shared_ptr<ZkCamera> camera = OpenCamera();
  // Debug level makes the failed calls write the lines the capture checks.
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  LogCapture capture;
  long value = 7;
  int flag = 7;
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_GAIN, value, flag), -1);
  // A failed read resets value to 0 and flag to -1, whatever they held before.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(flag, -1);
  EXPECT_TRUE(capture.Has("GetUVCImageProcessing failed: PropID: 9, Value: 0, Flag: -1"));
  EXPECT_EQ(ZkSetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_GAIN, 1, 0), -1);
  EXPECT_TRUE(capture.Has("SetUVCImageProcessing failed: PropID: 9, Value: 1, Flag: 0"));
  // -1 and 17 are not valid properties; each is refused with its number written in the log.
  for (int outside : {-1, 17}) {
    EXPECT_EQ(ZkSetUVCImageProcessing(camera, static_cast<ZK_UVC_IMAGE_PROPERTIES>(outside), 1, 0), -1);
    EXPECT_TRUE(capture.Has("Invalid UVC property: " + std::to_string(outside)));
  }
}

// One thread fetches frames while another stops, starts, closes and reopens the camera: calls may fail, never crash.
TEST_F(CameraRoad, FramesWhileAnotherThreadStopsClosesAndReopens) {
  std::shared_ptr<ZkCamera> camera = Streaming();
  // Logging is off so the many expected failures of the racing calls do not flood the output.
  ZkSetLogLevel(ZK_LOG_LEVEL_OFF);
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread fetcher([&] {
    std::vector<uint8_t> frame(kYuy2Bytes);
    while (!done) {
      int size = kYuy2Bytes;
      // The short 20 ms wait keeps the loop turning, so it checks done often and keeps calling
      // into the camera.
      if (ZkGetImage(camera, frame.data(), &size, 20) == ZK_CAPTURE_RESULT_OK) ++frames;
      long value = 0;
      int flag = 0;
      // The control read races with close and reopen too; its result is ignored because only a
      // crash counts as failure.
      ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag);
    }
  });
  for (int round = 0; round < 20; ++round) {
    ZkStopStreaming(camera);
    ZkStartStreaming(camera);
    // Rounds 3, 7, 11, 15 and 19 also close and reopen, then set the format and start again.
    if (round % 4 == 3) {
      ZkClose(camera);
      ZkOpen(camera);
      ZkSetFormat(camera, kYuy2);
      ZkStartStreaming(camera);
    }
  }
  // done is set only after the last round, so the fetcher runs alongside every stop, start, close
  // and reopen.
  done = true;
  fetcher.join();
  // Restores INFO logging for the checks that follow.
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  // A start that met the fetcher's hold on the old stream may have failed; once alone, the camera works again.
  EXPECT_EQ(ZkStopStreaming(camera), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);
  int size = kYuy2Bytes;
  std::vector<uint8_t> frame(kYuy2Bytes);
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_OK);
}

}  // namespace
