// The GMSL link-margin export against simulated links whose limits make the margins known.
#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/GmslCameras.h>
#include <winsim/Clock.h>
#include <winsim/ModuleBridge.h>
#include <winsim/RequestGate.h>
#include <winsim/World.h>

#include "families/GMSLAlgo.h"
#include "families/GmslDevice.h"
#include "families/ZkZelkorUVCCamera.h"
#include "support/Bounded.h"
#include "support/ConcurrentReads.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TwoHandles.h"

namespace {

using testsupport::GmslDeserializer;
using testsupport::GmslSerializer;
using testsupport::kDeserializerAddress;
using testsupport::kSerializerAddress;
using winsim::SimGmslDeserializer;
using winsim::SimGmslDirection;

constexpr const char* kId = "gmsl";
constexpr GMSLMarginResult kUntouched{-7777, 7777};

// A direction of a link that locks down to `lockMv` and counts no errors down to `errorFreeMv`; its error counter's
// first reads answer `reads`.
SimGmslDirection Limits(int lockMv, int errorFreeMv, std::vector<uint8_t> reads = {}) {
  return {lockMv, errorFreeMv, std::move(reads)};
}

// What one call of the export gave.
struct Outcome {
  int result = 0;
  GMSLMarginResult margins = kUntouched;
  std::vector<int> progress;
};

class GmslMargin : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
    winsim::SetSleepScale(0.001);  // a dwell of 2 s takes 2 ms
    winsim::World::Get().Clear();
    ZkSetLogLevel(ZK_LOG_LEVEL_INFO);  // the scan's lines at the default level, whatever a case before set
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  // The opened camera of a module with `gmsl` on its bus.
  std::shared_ptr<ZkCamera> Open(std::vector<SimGmslDeserializer> gmsl) {
    winsim::World::Get().Attach(testsupport::GmslModuleCamera(kId, std::move(gmsl)));
    return OpenAttached();
  }
  // A handle of the camera attached, opened; another one each call.
  static std::shared_ptr<ZkCamera> OpenAttached() {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
    EXPECT_EQ(ZkOpen(camera), 0);
    return camera;
  }
  // The usual link: a MAX96716A at 0x28 with a serializer at 0x40 on link A.
  std::shared_ptr<ZkCamera> OpenLink(SimGmslDirection forward = {}, SimGmslDirection reverse = {}) {
    return Open({GmslDeserializer({GmslSerializer(kSerializerAddress, 0, std::move(forward), std::move(reverse))})});
  }

  static Outcome Measure(const std::shared_ptr<ZkCamera>& camera, int iterations,
                         const std::function<void(int)>& also = {}) {
    Outcome run;
    run.result = ZkGMSLMarginAlgo(camera, run.margins, iterations, [&run, &also](int percent) {
      run.progress.push_back(percent);
      if (also) also(percent);
    });
    return run;
  }

  static std::string PathOf(const std::shared_ptr<ZkCamera>& camera) {
    std::string path;
    ZkGetDevicePath(camera, path);
    return path;
  }

  static std::vector<std::string> LinesAt(const LogCapture& log, ZK_LOG_LEVEL level) {
    std::vector<std::string> lines;
    for (const LogLine& line : log.Lines()) {
      if (line.level == level) lines.push_back(line.text);
    }
    return lines;
  }

  TempDir config_;
};

struct MarginCase {
  const char* name;
  SimGmslDirection forward;
  SimGmslDirection reverse;
  GMSLMarginResult expected;
  int iterations;  // 1 when the reverse channel fails at 250 mV: the sweep leaves it there
};

class GmslMargins : public GmslMargin, public testing::WithParamInterface<MarginCase> {};

// Forward margin = 399 - the first failing amplitude (the sweep snaps 410 mV to 409 and steps 409, 398, 387, 377 ...
// 66, 56); reverse margin = 240 - the first failing amplitude (250, 240 ... 60).
TEST_P(GmslMargins, AreTheStartLessTheLastPassingAmplitude) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(GetParam().forward, GetParam().reverse);
  const Outcome run = Measure(camera, GetParam().iterations);
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.margins.forward, GetParam().expected.forward);
  EXPECT_EQ(run.margins.reverse, GetParam().expected.reverse);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, GmslMargins,
    testing::Values(MarginCase{"EveryStepPasses", Limits(0, 0), Limits(0, 0), {353, 190}, 2},
                    MarginCase{"LowestStepFails", Limits(0, 60), Limits(0, 61), {343, 180}, 2},
                    MarginCase{"MidRangeErrors", Limits(0, 200), Limits(0, 125), {204, 120}, 2},
                    MarginCase{"MidRangeLossOfLock", Limits(300, 0), Limits(250, 0), {108, 0}, 2},
                    MarginCase{"FirstForwardStepLosesLock", Limits(410, 0), Limits(0, 0), {-10, 190}, 2},
                    MarginCase{"FirstStepsLoseLock", Limits(410, 0), Limits(251, 0), {-10, -10}, 1},
                    MarginCase{"FirstStepsCountErrors", Limits(0, 410), Limits(0, 260), {-10, -10}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Iteration 1 fails its first forward step (-10), iteration 2 its second (1): -9 / 2 truncates to -4.
TEST_F(GmslMargin, AveragesTheIterationsTruncatingTowardZero) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(Limits(0, 0, {0, 0, 5, 0, 0, 0, 0, 7}));
  const Outcome run = Measure(camera, 2);
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.margins.forward, -4);
  EXPECT_EQ(run.margins.reverse, 190);
}

// The forward sweep reports 5, 10, 15, 17, 19 ... 83, 90, 100 and the reverse one 5, 10, 15, 18, 22 ... 85, 90, 100;
// with one iteration they arrive halved, the reverse one's above 50.
TEST_F(GmslMargin, ProgressRisesToOneHundredLast) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const Outcome run = Measure(camera, 1);
  ASSERT_EQ(run.result, 0);
  std::vector<int> expected = {2, 5, 7};
  for (int percent = 8; percent <= 41; ++percent) expected.push_back(percent);
  for (int percent :
       {45, 50, 52, 55, 57, 59, 61, 62, 64, 66, 68, 69, 71, 73, 75, 76, 78, 80, 82, 83, 85, 87, 89, 90, 92, 95, 100}) {
    expected.push_back(percent);
  }
  EXPECT_EQ(run.progress, expected);
}

TEST_F(GmslMargin, ProgressOfSeveralIterationsSharesTheRange) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const Outcome run = Measure(camera, 3);
  ASSERT_EQ(run.result, 0);
  ASSERT_EQ(run.progress.size(), 3u * 64u);
  EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
  EXPECT_EQ(run.progress[2], 2) << "iteration 1's forward 15";
  EXPECT_EQ(run.progress[64 + 2], 35) << "iteration 2's forward 15";
  EXPECT_EQ(run.progress.back(), 100);
}

// What the sweeps leave in the chips: the forward start amplitude with automatic control, the last step's replica
// bit, the reverse channel at 250 mV under manual control, the serializer's adaptation off.
TEST_F(GmslMargin, LeavesTheChipsRestored) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(Limits(0, 300));
  ASSERT_EQ(Measure(camera, 1).result, 0);
  struct Register {
    uint8_t chip;
    uint16_t reg;
    uint8_t value;
  };
  for (const Register& expected : {Register{kSerializerAddress, 0x14C8, 0x6D},
                                   {kSerializerAddress, 0x14CE, 0x01},
                                   {kSerializerAddress, 0x1485, 0xC4},
                                   {kSerializerAddress, 0x1484, 0x80},
                                   {kSerializerAddress, 0x14C9, 0x00},
                                   {kSerializerAddress, 0x14CA, 0x00},
                                   {kSerializerAddress, 0x14BA, 0x08},
                                   {kSerializerAddress, 0x14A4, 0x00},
                                   {kSerializerAddress, 0x1404, 0x00},
                                   {kSerializerAddress, 0x1403, 0x00},
                                   {kDeserializerAddress, 0x1495, 0x99},
                                   {kDeserializerAddress, 0x1403, 0x0A}}) {
    EXPECT_EQ(winsim::PeekModule(kId, expected.chip, expected.reg, 1), winsim::Blob{expected.value})
        << std::hex << int{expected.chip} << ":" << expected.reg;
  }
}

// The scan reads register 0x000D of every address from 0x03 to 0x77 through the tunnel, logging nothing; the same read
// after the run is logged.
TEST_F(GmslMargin, ScanReadsTheIdentifierOfEveryAddressQuietly) {
  const std::shared_ptr<ZkCamera> camera = Open({});
  winsim::ClearBridgeRequests(kId);
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  LogCapture log;
  const Outcome run = Measure(camera, 1);
  EXPECT_EQ(run.result, -1);
  const std::vector<winsim::Blob> frames = testsupport::TunnelFrames(kId);
  ASSERT_EQ(frames.size(), 0x77u - 0x03u + 1u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto address = static_cast<uint8_t>(0x03 + i);
    const winsim::Blob header = {static_cast<uint8_t>(address << 1 | 1), 0x02, 0x00, 0x0D, 0x00, 0x01};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), frames[i].begin())) << std::hex << int{address};
  }
  const std::string path = PathOf(camera);
  EXPECT_EQ(LinesAt(log, ZK_LOG_LEVEL_ERROR).size(), 2u) << "the tunnel's failures stay unlogged";
  EXPECT_TRUE(log.Has("] No GMSL deserializer found on USB device " + path + "."));
  EXPECT_TRUE(log.Has("] Failed to locate GMSL deserializer/serializer."));
  EXPECT_EQ(run.margins.forward, kUntouched.forward);
  EXPECT_TRUE(run.progress.empty());
  uint8_t id = 0;
  EXPECT_EQ(ZkGenericI2CRead(camera, 0x03, 2, 0x000D, 1, &id), -1);
  EXPECT_TRUE(log.Has("] UVC: Generic I2C Read Fail"));
}

// A tunnel transfer of another handle that does not return keeps the module bus: the scan stops at its first read
// that gives up waiting for it, rather than waiting at each address, and says so once lines are written again.
TEST_F(GmslMargin, ScanBehindAHungTransferStopsAtItsFirstGiveUp) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const std::shared_ptr<ZkCamera> other = OpenAttached();
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults(kId)->Add(testsupport::XuFault(6, winsim::Fault::Hang(gate)));
  LogCapture log;
  std::future<int> held = std::async(std::launch::async, [&] { return ZkGetHeaderVersion(other); });
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(10)));
  std::future<Outcome> run = std::async(std::launch::async, [&] { return Measure(camera, 1); });
  // Each of the 117 reads waiting its bound of 1 s would take about two minutes.
  const bool inTime = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  gate->Open();
  EXPECT_TRUE(inTime) << "the scan waited at every address";
  const Outcome outcome = run.get();
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.margins.forward, kUntouched.forward);
  EXPECT_EQ(LinesAt(log, ZK_LOG_LEVEL_ERROR).size(), 2u);
  EXPECT_TRUE(log.Has("] Module bus busy on USB device " + PathOf(camera) + ": scan stopped at address 0x03."));
  EXPECT_TRUE(log.Has("] Failed to locate GMSL deserializer/serializer."));
  EXPECT_FALSE(log.Has("] Module bus busy: another request has not returned within 1000 ms")) << "the scan's own line";
  EXPECT_EQ(held.get(), 3);
}

// The scan silences its own thread only: another thread's line written while a scan read is held reaches the
// callback, and the run's lines after the scan come at the caller's level.
TEST_F(GmslMargin, ScanSilencesOnlyItsOwnThread) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(Limits(0, 410));
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults(kId)->Add(testsupport::XuFault(6, winsim::Fault::Hang(gate)));
  LogCapture log;
  std::future<Outcome> run = std::async(std::launch::async, [&] { return Measure(camera, 1); });
  const bool held = gate->WaitArrivals(1, std::chrono::seconds(10));
  EXPECT_EQ(ZkOpen(nullptr), -1);
  gate->Open();
  ASSERT_TRUE(held) << "the scan's first read did not arrive";
  EXPECT_EQ(run.get().result, 0);
  EXPECT_EQ(LinesAt(log, ZK_LOG_LEVEL_ERROR).size(), 1u) << "the tunnel's failures stay unlogged";
  EXPECT_TRUE(log.Has("] ZkOpen: Invalid Camera Pointer"));
  EXPECT_TRUE(log.Has("Find Deserializer: MAX96716A(0x28), Serializer: MAX96717(0x40), Link: A."));
  EXPECT_TRUE(log.Has("[Step 1] Checking LOCK status on Deserializer Link A."));
  EXPECT_TRUE(log.Has("GMSL link margin algorithm completed."));
}

// A run from a log callback while another thread sets the log file, whose new logger waits for the callback's sink:
// both answer, and the file takes the lines after them. Only a guard: nothing shows when the set holds the logger's
// lock, so the run starts once the set has opened the file, just before it takes that lock. It runs in a process of
// its own, since the file stays set.
TEST_F(GmslMargin, RunFromALogCallbackBesideASetLogFile) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const TempDir logs;
  const std::filesystem::path file = logs.Path() / "zrlog.log";
  LogCapture log;
  std::future<int> setFile;
  Outcome run;
  log.OnLine("] ZkOpen: Invalid Camera Pointer", [&] {
    setFile = std::async(std::launch::async, [&] { return ZkSetLogFile(logs.Path().string()); });
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;  // only guards against a hang
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    run = Measure(camera, 1);
  });
  EXPECT_EQ(Bounded([] { return ZkOpen(nullptr); }), -1);
  EXPECT_EQ(Bounded([&] { return setFile.get(); }), 0);
  EXPECT_EQ(run.result, 0);
  HelloZelkorSDK();
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find("] Hello ZelkorSDK!"), std::string::npos);
}

struct ScanCase {
  const char* name;
  std::vector<SimGmslDeserializer> gmsl;
  std::string found;    // the line of the chips found; empty: the scan fails
  std::string failure;  // the scan's line, followed by " on USB device <path>."
};

class GmslScan : public GmslMargin, public testing::WithParamInterface<ScanCase> {};

TEST_P(GmslScan, FindsTheFirstDeserializerAndTheLowestMappedSerializer) {
  const std::shared_ptr<ZkCamera> camera = Open(GetParam().gmsl);
  LogCapture log;
  const Outcome run = Measure(camera, 1);
  if (GetParam().found.empty()) {
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(log.Has("] " + GetParam().failure + " on USB device " + PathOf(camera) + "."));
    EXPECT_TRUE(log.Has("] Failed to locate GMSL deserializer/serializer."));
  } else {
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(log.Has(GetParam().found));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buses, GmslScan,
    testing::Values(ScanCase{"SecondDeserializerIsIgnored",
                             {GmslDeserializer({GmslSerializer()}), GmslDeserializer({}, "MAX9296A", 0x48)},
                             "Find Deserializer: MAX96716A(0x28), Serializer: MAX96717(0x40), Link: A.",
                             ""},
                    ScanCase{"LowestMappedSerializerChoosesTheLink",
                             {GmslDeserializer({GmslSerializer(0x42, 1), GmslSerializer(0x33, 2)}, "MAX96724", 0x27)},
                             "Find Deserializer: MAX96724(0x27), Serializer: MAX96717(0x33), Link: C.",
                             ""},
                    ScanCase{"SerializerOutsideTheLinkMap",
                             {GmslDeserializer({GmslSerializer(0x41)})},
                             "",
                             "No serializer address matched the link map"},
                    ScanCase{"NoSerializer", {GmslDeserializer({})}, "", "No GMSL serializer (MAX96717) found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GmslMargin, LinkThatIsNotLockedFailsBeforeItsSweep) {
  SimGmslDeserializer deserializer = GmslDeserializer({GmslSerializer()});
  deserializer.serializers[0].connected = false;
  const std::shared_ptr<ZkCamera> camera = Open({deserializer});
  LogCapture log;
  const Outcome run = Measure(camera, 1);
  EXPECT_EQ(run.result, -1);
  EXPECT_TRUE(log.Has("] Link A not locked (0x00). Verify link before running."));
  EXPECT_EQ(run.margins.forward, kUntouched.forward);
  EXPECT_EQ(run.margins.reverse, kUntouched.reverse);
  EXPECT_TRUE(run.progress.empty());
}

struct RetryCase {
  const char* name;
  SimGmslDirection forward;
  SimGmslDirection reverse;
  int result;
  std::vector<std::string> warnings;
  std::string error;  // empty: none
};

class GmslPreCheck : public GmslMargin, public testing::WithParamInterface<RetryCase> {};

// The error counter is read up to five times, 50 ms apart, before a sweep: it must come to 0.
TEST_P(GmslPreCheck, RetriesTheErrorCounter) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(GetParam().forward, GetParam().reverse);
  LogCapture log;
  const Outcome run = Measure(camera, 1);
  EXPECT_EQ(run.result, GetParam().result);
  std::vector<std::string> warnings;
  for (const std::string& line : LinesAt(log, ZK_LOG_LEVEL_WARN)) warnings.push_back(line.substr(line.find("Retry")));
  EXPECT_EQ(warnings, GetParam().warnings);
  if (!GetParam().error.empty()) {
    EXPECT_TRUE(log.Has("] " + GetParam().error));
  }
}

std::vector<std::string> Retries(const std::string& who, int count, int reads) {
  std::vector<std::string> lines;
  for (int attempt = 1; attempt <= reads; ++attempt) {
    lines.push_back("Retry " + std::to_string(attempt) + "/5: " + who + " has " + std::to_string(count) +
                    " errors, waiting 50ms...");
  }
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GmslPreCheck,
    testing::Values(RetryCase{"ForwardClearsAtTheFifthRead", Limits(0, 0, {3, 3, 3, 3, 0}), Limits(0, 0), 0,
                              Retries("Link A", 3, 4), ""},
                    RetryCase{"ForwardKeepsErrors", Limits(0, 0, {3, 3, 3, 3, 3}), Limits(0, 0), -1,
                              Retries("Link A", 3, 5), "Link A still has 3 errors after 5 retries"},
                    RetryCase{"ReverseKeepsErrors", Limits(0, 0), Limits(0, 0, {2, 2, 2, 2, 2}), -1,
                              Retries("Serializer", 2, 5), "Serializer still has 2 errors after 5 retries"}),
    [](const auto& info) { return std::string(info.param.name); });

// A register access that fails during the amplitude steps ends the run without a margin; the restore is still tried.
TEST_F(GmslMargin, FailedAccessDuringTheStepsEndsTheRunAfterTheRestore) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  // The lock reads: the pre-check's, then one per step; the third step's is refused.
  testsupport::PlanI2cFaults(kId)->Add({winsim::I2cRequest::ToRegister(kDeserializerAddress, 0x0013, 2),
                                        winsim::FaultSchedule::Once(3), winsim::Fault::Stall()});
  LogCapture log;
  const Outcome run = Measure(camera, 1);
  EXPECT_EQ(run.result, -1);
  EXPECT_TRUE(log.Has("] Register access failed on Link A at 387 mV; sweep stopped."));
  EXPECT_EQ(run.margins.forward, kUntouched.forward);
  EXPECT_EQ(run.progress.back(), 10) << "no progress after the failed step";
  EXPECT_EQ(winsim::PeekModule(kId, kSerializerAddress, 0x14C8, 3), (winsim::Blob{0x6D, 0x00, 0x00}));
  EXPECT_EQ(winsim::PeekModule(kId, kSerializerAddress, 0x14CE, 1), winsim::Blob{0x01});
  EXPECT_EQ(winsim::PeekModule(kId, kSerializerAddress, 0x1485, 1), winsim::Blob{0xC4});
  EXPECT_EQ(winsim::PeekModule(kId, kDeserializerAddress, 0x1403, 1), winsim::Blob{0x0A});
}

TEST_F(GmslMargin, CameraUnpluggedMidRunFails) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const Outcome run = Measure(camera, 1, [](int percent) {
    if (percent == 30) winsim::World::Get().Detach(kId);
  });
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.margins.forward, kUntouched.forward);
  EXPECT_EQ(run.progress.back(), 30);
}

TEST_F(GmslMargin, RefusesWhatIsNotAModuleCameraAndIterationsBelowOne) {
  LogCapture log;
  GMSLMarginResult result = kUntouched;
  EXPECT_EQ(ZkGMSLMarginAlgo(nullptr, result, 1, {}), -1);
  EXPECT_TRUE(log.Has("<null camera>: Cannot Support this Function: ZkGMSLMarginAlgo"));

  const std::shared_ptr<ZkCamera> camera = OpenLink();
  winsim::ClearBridgeRequests(kId);
  for (int iterations : {0, -1}) {
    EXPECT_EQ(ZkGMSLMarginAlgo(camera, result, iterations, {}), -1);
  }
  EXPECT_EQ(LinesAt(log, ZK_LOG_LEVEL_ERROR).size(), 3u);
  EXPECT_TRUE(log.Has("] Iteration count must be greater than 0"));
  EXPECT_TRUE(winsim::BridgeRequests(kId).empty()) << "no bus access";
  EXPECT_EQ(result.forward, kUntouched.forward);
}

TEST_F(GmslMargin, RunsWithoutAProgressCallable) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(Limits(0, 200));
  GMSLMarginResult result = kUntouched;
  EXPECT_EQ(ZkGMSLMarginAlgo(camera, result, 1, {}), 0);
  EXPECT_EQ(result.forward, 204);
}

// The overall percentage is computed in 64 bits: twice INT_MAX iterations would overflow 32.
TEST_F(GmslMargin, ProgressOfAHugeIterationCountStaysInRange) {
  const std::shared_ptr<ZkCamera> camera = OpenLink(Limits(0, 0), Limits(0, 0, {1, 1, 1, 1, 1}));
  const Outcome run = Measure(camera, INT_MAX);
  EXPECT_EQ(run.result, -1) << "the first reverse sweep ends the run";
  EXPECT_EQ(run.progress, std::vector<int>(39 + 1, 0)) << "the forward sweep's values and the reverse one's 5";
}

// A sweep whose start lies less than a step above its stop runs one step and counts it as a whole one.
TEST_F(GmslMargin, SweepShorterThanOneStepReportsItsStep) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const auto module = std::dynamic_pointer_cast<ZkZelkorCamera>(camera);
  ZkDeviceInfo info{};
  info.deviceName = "MAX96716A";
  GmslDevice deserializer(kDeserializerAddress, info, module->Control());
  info.deviceName = "MAX96717";
  GmslDevice serializer(kSerializerAddress, info, module->Control());
  std::vector<int> progress;
  int margin = -1;
  EXPECT_EQ(GMSLAlgo::ForwardMarginAlgo2(&serializer, &deserializer, {0, 55, 50, 10, 0}, true, &margin,
                                         [&progress](int percent) { progress.push_back(percent); }),
            0);
  EXPECT_EQ(margin, 0) << "55 mV snaps to 56 mV, which passes";
  EXPECT_EQ(progress, (std::vector<int>{5, 10, 15, 85, 90, 100}));

  LogCapture log;
  EXPECT_EQ(GMSLAlgo::ReverseMarginAlgo3(&serializer, &deserializer, {0, 250, 50, 0, 0}, &margin, {}), -1);
  EXPECT_TRUE(log.Has("] Invalid amplitude step: 0 mV."));
}

// Four readers of other registers while the margins are measured: the run's chip objects and the readers' camera
// speak to one bridge, whose bus takes one request and its reply at a time.
TEST_F(GmslMargin, RunAndReadersOfTheDefaultCameraGetOnlyTheirOwnAnswers) {
  winsim::World::Get().LoadDefault();
  std::vector<std::string> names;
  ZkDiscoverCameraDevices(names);
  const auto found = std::find_if(names.begin(), names.end(),
                                  [](const std::string& name) { return name.rfind("SimCam UA200", 0) == 0; });
  ASSERT_NE(found, names.end());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(static_cast<int>(found - names.begin()));
  ASSERT_EQ(ZkOpen(camera), 0);
  constexpr uint8_t kProcessor = 0x3D;
  winsim::PokeModule(kId, kProcessor, 0x1000, winsim::Blob{0x12, 0x34});
  winsim::PokeModule(kId, kProcessor, 0x2000, winsim::Blob{0x56, 0x78});
  winsim::PokeModule(kId, kProcessor, 0x3000, winsim::Blob{0x9A, 0xBC});
  const std::vector<RegisterReader> readers = {
      ProcessorRegister(camera, 0x1000, 0x1234), ProcessorRegister(camera, 0x2000, 0x5678),
      TunnelRegister(camera, kProcessor, 0x3000, 0x9ABC), HeaderVersion(camera, 3)};
  Outcome run;
  EXPECT_EQ(WrongAnswers(readers, 300, [&] { run = Measure(camera, 1); }), NoWrongAnswers(readers));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.margins.forward, 204);
  EXPECT_EQ(run.margins.reverse, 120);
  ZkClose(camera);
}

// A margin run programs no chip, so another handle's profile flag reads pass; the flag write, the bridge's reset and
// its switch to program mode are refused at once while the run is held in its progress, and send nothing.
TEST_F(GmslMargin, HeldRunRefusesTheBridgeRequestsOfAnotherHandle) {
  const std::shared_ptr<ZkCamera> camera = OpenLink();
  const std::shared_ptr<ZkCamera> other = OpenAttached();
  LogCapture log;
  HeldInProgress run([&](std::function<void(int)> progress) {
    GMSLMarginResult margins{};
    return ZkGMSLMarginAlgo(camera, margins, 1, std::move(progress));
  });
  ASSERT_TRUE(run.held);
  EXPECT_EQ(ZkSetOSPProfileFlag(other, ZK_OSP_PROFILE_FLAG{1}), -1);
  EXPECT_EQ(ZkResetUVC(other), -1);
  EXPECT_EQ(ZkGotoUSBProgramMode(other), -1);
  const std::vector<winsim::BridgeRequest> requests = winsim::BridgeRequests(kId);
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const winsim::BridgeRequest& request) {
    return request.selector == 2 || request.selector == 3 || request.selector == 7;
  })) << "a refused request reached the bridge";
  EXPECT_TRUE(log.Has("Module busy: a module operation is running on the device; the OSP profile flag is not written"));
  EXPECT_EQ(run.Release(), 0);
  EXPECT_EQ(ZkResetUVC(other), 0);
  ZkClose(other);
  ZkClose(camera);
}

// A module camera whose tunnel throws: the scan leaves by the exception.
class ThrowingTunnelCamera : public ZkZelkorUVCCamera {
 public:
  explicit ThrowingTunnelCamera(const ZkDeviceInfo& info) : ZkZelkorUVCCamera(info, 0, 0x3D, 0x54) {}
  int GenericI2CRead(uint8_t, uint8_t, uint32_t, uint16_t, uint8_t*) override { throw std::runtime_error("tunnel"); }
};

TEST_F(GmslMargin, ScanLeftByAnExceptionLeavesThisThreadsLinesOn) {
  const std::shared_ptr<ZkCamera> real = OpenLink();
  const auto throwing = std::make_shared<ThrowingTunnelCamera>(ZkDeviceInfo{});
  throwing->AdoptControl(real->Control());  // open, so that the run reaches its scan
  LogCapture log;
  GMSLMarginResult result = kUntouched;
  EXPECT_THROW(ZkGMSLMarginAlgo(throwing, result, 1, {}), std::runtime_error);
  EXPECT_EQ(ZkOpen(nullptr), -1);
  EXPECT_TRUE(log.Has("] ZkOpen: Invalid Camera Pointer"));
}

}  // namespace
