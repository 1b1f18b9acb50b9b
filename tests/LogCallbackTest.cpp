// An application's log callback that uses the camera its lines are about, on the thread that writes the line and on
// another, or that throws: every call answers within a bounded wait, and the lines arrive in their order.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <testsupport/ModuleCameras.h>
#include <winsim/HostFaults.h>
#include <winsim/LiveObjects.h>
#include <winsim/RequestGate.h>

#include "support/Bounded.h"
#include "support/StreamerFixture.h"
#include "support/TempDir.h"

namespace {

constexpr std::chrono::seconds kGuard{30};  // only guards against a hang
constexpr const char* kGreeting = "] Hello ZelkorSDK!";
// An NV12 frame of 4x2 is 12 bytes, where the frame callback expects two bytes a pixel.
constexpr const char* kNv12Notice = "] Buffer size is not correct! Buffer Size: 12, Expected Size: 16";

void ThrowAnInt() { throw 7; }
void ThrowARuntimeError() { throw std::runtime_error("from the log callback"); }

class LogCallback;

struct CallbackRow {
  const char* name;
  void (LogCallback::*run)();
};

int Brightness(const Camera& camera) {
  long value = 0;
  int flag = 0;
  return ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag);
}

int EHDRRatioMin(const Camera& camera) {
  int value = 0, autoFlag = 0;
  return ZkGetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MIN, value, autoFlag);
}

// A line of another thread, whose callback then runs there while this one waits.
void LineOfAnotherThread() {
  Bounded([] {
    HelloZelkorSDK();
    return 0;
  });
}

class LogCallback : public StreamerTest, public testing::WithParamInterface<CallbackRow> {
 public:
  void SetUp() override {
    StreamerTest::SetUp();
    setenv("ZELKORSDK_CONFIG_PATH", config.Path().c_str(), 1);
    config.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
  }
  // A reader let go inside a callback goes on a pool thread: it has gone before the next case.
  void TearDown() override {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (winsim::LiveObjects()["IMFSourceReader"] != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    EXPECT_EQ(winsim::LiveObjects()["IMFSourceReader"], 0);
    winsim::ClearHostFaults();
    StreamerTest::TearDown();
  }

  // The stop rebuilds its reader under the control's lock and sets the format on it again, with a trace line.
  void StopAtTraceWithAFormat() {
    const Camera camera = Started();
    std::optional<int> asked;
    log.OnLine("] GetNativeMediaType MediaType: 0", [&] { asked = Brightness(camera); });
    EXPECT_EQ(Bounded([&] { return ZkStopStreaming(camera); }), 0);
    EXPECT_EQ(asked, 0);
  }

  void StopThatCannotRebuild() {
    const Camera camera = Started();
    ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
    winsim::World::Get().Detach("cam");
    std::optional<int> asked;
    log.OnLine("] Failed to reinitialize VideoDevice", [&] { asked = Brightness(camera); });
    EXPECT_EQ(Bounded([&] { return ZkStopStreaming(camera); }), -1);
    EXPECT_EQ(asked, -1);
    ExpectInOrder(
        {"] ActivateObject FAILED, errMsg = Unknown error 0xC00D3EA2", "] Failed to reinitialize VideoDevice"});
  }

  // The format is configured under the reader's lock.
  void SetFormatAtDebug() {
    Attach({Type(MFVideoFormat_YUY2, 4, 2, 30, 1)});
    const Camera camera = Open();
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
    std::optional<int> listed;
    std::vector<ZkFormat> formats;
    log.OnLine("] ConfigureDecoder: format: YUY2", [&] { listed = ZkGetFormatList(camera, formats); });
    EXPECT_EQ(Bounded([&] { return ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)); }), 0);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(formats.size(), 1u);
  }

  // The stop held in its media source's shut-down, under the control's lock, while another thread's line asks the
  // camera for a property: the callback holds the log, which the stop then writes to.
  void StopBesideAnotherThreadsCallback() {
    const Camera camera = Started();
    const auto teardown = std::make_shared<winsim::RequestGate>();
    winsim::World::Get().Update("cam", [&](winsim::SimCamera& sim) { sim.shutdownGate = teardown; });
    std::future<int> stop = std::async(std::launch::async, [&] { return ZkStopStreaming(camera); });
    const bool parked = teardown->WaitArrivals(1, kGuard);
    std::optional<int> asked;
    log.OnLine(kGreeting, [&] {
      teardown->Open();
      asked = Brightness(camera);
    });
    if (!parked) teardown->Open();
    ASSERT_TRUE(parked);
    LineOfAnotherThread();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Bounded([&] { return stop.get(); }), 0);
    EXPECT_TRUE(log.Has("] GetNativeMediaType MediaType: 0"));
  }

  // The frame thread stores each NV12 frame with a notice, which another thread's callback waits for.
  void Nv12FrameBesideAnotherThreadsCallback() {
    const Camera camera = Nv12Started();
    std::optional<Frame> frame;
    log.OnLine(kGreeting, [&] { frame = Grab(camera); });
    LineOfAnotherThread();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->result, 0);
    EXPECT_EQ(frame->size, 12);
  }

  // A frame taken into no buffer fails with a line, whose callback waits for a frame of another thread.
  void NullBufferLineBesideAnotherThreadsFrame() {
    FramesOnDemand();
    const Camera camera = Started();
    ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
    std::optional<Frame> frame;
    log.OnLine("] GetImageSample FAILED, imgData or sampleData is nullptr",
               [&] { frame = std::async(std::launch::async, [&] { return Grab(camera); }).get(); });
    int size = 0;
    EXPECT_EQ(Bounded([&] { return ZkGetImage(camera, nullptr, &size, kLongWaitMs); }), ZK_CAPTURE_RESULT_ERROR);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->result, 0);
  }

  void StopFromTheFrameThread() { CallFromTheFrameThread(&ZkStopStreaming, false); }
  void CloseFromTheFrameThread() { CallFromTheFrameThread(&ZkClose, false); }
  void ReopenFromTheFrameThread() { CallFromTheFrameThread(&ZkOpen, false); }
  // The callback hands the call to a thread of the application's and waits for its answer. (Not an open: it writes
  // lines, which wait for this callback.)
  void StopHandedOnByTheFrameThread() { CallFromTheFrameThread(&ZkStopStreaming, true); }
  void CloseHandedOnByTheFrameThread() { CallFromTheFrameThread(&ZkClose, true); }

  // The pool takes no work: the stop's old reader is released on a thread of the SDK's own.
  void StopFromTheFrameThreadWhenThePoolRefuses() {
    winsim::InjectHostFault({.call = winsim::HostCall::kQueueUserWorkItem, .error = ERROR_NOT_ENOUGH_MEMORY});
    CallFromTheFrameThread(&ZkStopStreaming, false);
    winsim::ClearHostFaults();
  }

  // Another thread's callback takes a frame, whose notice then waits for the log this callback holds, and hands a stop
  // to a thread of the application's: the stop's release of the old reader must not wait for the frame thread.
  void StopHandedOnBesideTheFrameThreadsNotice() {
    const Camera camera = Nv12Started();
    std::optional<Frame> frame;
    std::optional<int> stopped;
    log.OnLine(kGreeting, [&] {
      frame = Grab(camera);
      stopped = std::async(std::launch::async, [&] { return ZkStopStreaming(camera); }).get();
    });
    LineOfAnotherThread();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->result, 0);
    EXPECT_EQ(stopped, 0);
  }

  // The reset pulse of a module caught between boot stages is sent while the module bus is held; its request fails.
  void ModuleRequestFromTheResetPulsesLine() {
    const Camera camera = CaughtUcaCamera();
    ASSERT_EQ(ZkOpen(camera), 0);
    testsupport::PlanPropertyFaults("uca")->Add(testsupport::XuFault(9, winsim::Fault::Result(E_FAIL)));
    std::optional<int> asked;
    uint16_t stage = 0;
    log.OnLine("] UVC: Reset UVC Fail", [&] { asked = ZkAP1302I2CRead(camera, 0x6002, stage); });
    std::string name, color;
    Bounded([&] { return ZkCheckProduct(camera, name, color); });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(stage, 0x0001);
    ZkClose(camera);
  }

  // The first read of the eHDR product list in the process writes the configuration file's lines.
  void EHDRListFromItsOwnLine() {
    const Camera camera = CaughtUcaCamera();
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
    std::optional<int> inner;
    log.OnLine("Success to get the Config Map", [&] { inner = EHDRRatioMin(camera); });
    const int outer = Bounded([&] { return EHDRRatioMin(camera); });
    EXPECT_EQ(inner, outer);
  }

  // The first read's line, whose callback reads the list on another thread and waits for it: the line must come
  // once the list is made. The camera is open and of an eHDR model, so the other thread's read writes no line at this
  // level.
  void EHDRListFromAnotherThread() {
    const Camera camera = CaughtUcaCamera(0x0821);
    ASSERT_EQ(ZkOpen(camera), 0);
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
    std::optional<int> inner;
    log.OnLine("Success to get the Config Map",
               [&] { inner = std::async(std::launch::async, [&] { return EHDRRatioMin(camera); }).get(); });
    const int outer = Bounded([&] { return EHDRRatioMin(camera); });
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(inner, outer);
    ZkClose(camera);
  }

  // What the callback throws is dropped with its line, where the SDK calls it: a line kept under the reader's lock
  // is written by a destructor, one written at once inside the export.
  void IntAtAKeptLine() { ThrowAtAKeptLine(&ThrowAnInt); }
  void IntAtALineWrittenAtOnce() { ThrowAtALineWrittenAtOnce(&ThrowAnInt); }
  // Guards: the logging library catches these by itself.
  void RuntimeErrorAtAKeptLine() { ThrowAtAKeptLine(&ThrowARuntimeError); }
  void RuntimeErrorAtALineWrittenAtOnce() { ThrowAtALineWrittenAtOnce(&ThrowARuntimeError); }

 private:
  void ThrowAtAKeptLine(void (*raise)()) {
    Attach({Type(MFVideoFormat_YUY2, 4, 2, 30, 1)});
    const Camera camera = Open();
    log.OnLine("] ConfigureDecoder: format: YUY2", raise);
    EXPECT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
    ExpectLinesGoOn();
  }

  void ThrowAtALineWrittenAtOnce(void (*raise)()) {
    log.OnLine("] ZkOpen: Invalid Camera Pointer", raise);
    EXPECT_EQ(ZkOpen(nullptr), -1);
    ExpectLinesGoOn();
  }

  void ExpectLinesGoOn() {
    HelloZelkorSDK();
    EXPECT_TRUE(log.Has(kGreeting));
  }

  // A 4x2 NV12 camera streaming at debug level, its frames ready whenever a read asks.
  Camera Nv12Started(testsupport::StreamFaults faults = {}) {
    FramesOnDemand();
    Attach({Type(MFVideoFormat_NV12, 4, 2, 30, 1)}, std::move(faults));
    Camera camera = Open();
    EXPECT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_NV12)), 0);
    EXPECT_EQ(Start(camera), 0);
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
    // The start's frame has its notice written after the start has woken: later frames come only when asked for.
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!log.Has(kNv12Notice) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(log.Has(kNv12Notice));
    return camera;
  }

  // `call` from the callback of the notice the frame thread writes for the frame after the start's, which comes once
  // no other thread uses the reader, or with `handedOn` from a thread the callback waits for; the camera is opened and
  // streams again afterwards.
  void CallFromTheFrameThread(int (*call)(std::shared_ptr<ZkCamera>), bool handedOn) {
    const auto next = std::make_shared<winsim::RequestGate>();
    const Camera camera = Nv12Started({{winsim::StreamCall::At(winsim::StreamCall::Kind::kFrame, 1),
                                        winsim::FaultSchedule::Always(), winsim::Fault::Hang(next)}});
    std::promise<int> answered;
    std::future<int> answer = answered.get_future();
    log.OnLine(kNv12Notice, [&] {
      answered.set_value(handedOn ? std::async(std::launch::async, [&] { return call(camera); }).get() : call(camera));
    });
    EXPECT_EQ(Grab(camera, 0).result, ZK_CAPTURE_RESULT_ERROR);  // asks for that frame
    next->Open();
    EXPECT_EQ(Bounded([&] { return answer.get(); }), 0);
    EXPECT_EQ(ZkOpen(camera), 0);
    EXPECT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_NV12)), 0);
    EXPECT_EQ(Start(camera), 0);
    EXPECT_EQ(Grab(camera).result, 0);
  }

  // A UCA camera of `pid` whose processor was caught between boot stages at power-up, created and not opened.
  static Camera CaughtUcaCamera(uint16_t pid = 0x00F3) {
    winsim::SimCamera uca = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {}, pid);
    uca.extensionUnit->i2cDevices[0].ap1302->bootStage = 0x0001;
    winsim::World::Get().Attach(uca);
    Camera camera = ZkInitialCameraDevice(0);
    EXPECT_NE(camera, nullptr);
    return camera;
  }

  // Each of `messages` ends a line, in this order.
  void ExpectInOrder(std::initializer_list<const char*> messages) {
    const std::vector<LogLine> lines = log.Lines();
    auto next = lines.begin();
    for (const char* message : messages) {
      next = std::find_if(next, lines.end(),
                          [&](const LogLine& line) { return LogCapture::EndsWith(line.text, message); });
      EXPECT_NE(next, lines.end()) << message << " is missing or out of order";
    }
  }

  TempDir config;
};

TEST_P(LogCallback, AnswersWithinABoundedWait) { (this->*GetParam().run)(); }

INSTANTIATE_TEST_SUITE_P(
    Lines, LogCallback,
    testing::Values(
        CallbackRow{"StopAtTraceWithAFormat", &LogCallback::StopAtTraceWithAFormat},
        CallbackRow{"StopThatCannotRebuild", &LogCallback::StopThatCannotRebuild},
        CallbackRow{"SetFormatAtDebug", &LogCallback::SetFormatAtDebug},
        CallbackRow{"StopBesideAnotherThreadsCallback", &LogCallback::StopBesideAnotherThreadsCallback},
        CallbackRow{"Nv12FrameBesideAnotherThreadsCallback", &LogCallback::Nv12FrameBesideAnotherThreadsCallback},
        CallbackRow{"NullBufferLineBesideAnotherThreadsFrame", &LogCallback::NullBufferLineBesideAnotherThreadsFrame},
        CallbackRow{"StopFromTheFrameThread", &LogCallback::StopFromTheFrameThread},
        CallbackRow{"CloseFromTheFrameThread", &LogCallback::CloseFromTheFrameThread},
        CallbackRow{"ReopenFromTheFrameThread", &LogCallback::ReopenFromTheFrameThread},
        CallbackRow{"StopHandedOnByTheFrameThread", &LogCallback::StopHandedOnByTheFrameThread},
        CallbackRow{"CloseHandedOnByTheFrameThread", &LogCallback::CloseHandedOnByTheFrameThread},
        CallbackRow{"StopFromTheFrameThreadWhenThePoolRefuses", &LogCallback::StopFromTheFrameThreadWhenThePoolRefuses},
        CallbackRow{"StopHandedOnBesideTheFrameThreadsNotice", &LogCallback::StopHandedOnBesideTheFrameThreadsNotice},
        CallbackRow{"ModuleRequestFromTheResetPulsesLine", &LogCallback::ModuleRequestFromTheResetPulsesLine},
        CallbackRow{"IntAtAKeptLine", &LogCallback::IntAtAKeptLine},
        CallbackRow{"IntAtALineWrittenAtOnce", &LogCallback::IntAtALineWrittenAtOnce},
        CallbackRow{"RuntimeErrorAtAKeptLine", &LogCallback::RuntimeErrorAtAKeptLine},
        CallbackRow{"RuntimeErrorAtALineWrittenAtOnce", &LogCallback::RuntimeErrorAtALineWrittenAtOnce},
        // Each in a process of its own: the list is made once a process.
        CallbackRow{"FirstEHDRListFromItsOwnLine", &LogCallback::EHDRListFromItsOwnLine},
        CallbackRow{"FirstEHDRListFromAnotherThread", &LogCallback::EHDRListFromAnotherThread}),
    RowName());

}  // namespace
