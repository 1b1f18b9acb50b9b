// A camera's life through the exports: every operation in every state, open and close sequences, and the waits
// that a stop or close ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <winsim/LiveObjects.h>

#include "support/StreamerFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kShortWaitMs = 30;
const ZkFormat kYuy2 = Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2);

enum class State { kNeverOpened, kOpen, kFormatSet, kStreaming, kStopped, kDeviceLost, kClosed };
enum class Operation { kOpen, kSetFormat, kStart, kGetImage, kStop, kClose };

// A camera of the world brought into `state` through the exports.
Camera Reach(State state) {
  Camera camera = ZkInitialCameraDevice(0);
  if (state == State::kNeverOpened) return camera;
  EXPECT_EQ(ZkOpen(camera), 0);
  if (state == State::kOpen) return camera;
  EXPECT_EQ(ZkSetFormat(camera, kYuy2), 0);
  if (state == State::kFormatSet) return camera;
  EXPECT_EQ(ZkStartStreaming(camera), 0);
  std::vector<uint8_t> frame(16);
  int size = 16;
  EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kLongWaitMs), 0);
  switch (state) {
    case State::kStopped: EXPECT_EQ(ZkStopStreaming(camera), 0); break;
    case State::kClosed: EXPECT_EQ(ZkClose(camera), 0); break;
    case State::kDeviceLost:
      winsim::World::Get().Detach("cam");
      size = 16;
      EXPECT_EQ(ZkGetImage(camera, frame.data(), &size, kLongWaitMs), ZK_CAPTURE_RESULT_NO_DEVICE);
      break;
    default: break;
  }
  return camera;
}

int Perform(const Camera& camera, Operation operation) {
  std::vector<uint8_t> frame(16);
  int size = 16;
  switch (operation) {
    case Operation::kOpen: return ZkOpen(camera);
    case Operation::kSetFormat: return ZkSetFormat(camera, kYuy2);
    case Operation::kStart: return ZkStartStreaming(camera);
    case Operation::kGetImage: return ZkGetImage(camera, frame.data(), &size, kShortWaitMs);
    case Operation::kStop: return ZkStopStreaming(camera);
    case Operation::kClose: return ZkClose(camera);
  }
  return 1;
}

struct StateRow {
  std::string name;
  State state;
  Operation operation;
  int result;
};

class CameraState : public StreamerTest, public testing::WithParamInterface<StateRow> {};

TEST_P(CameraState, OperationAnswers) {
  winsim::World::Get().SetFrameClock(winsim::FrameClock::kScaled);  // a streaming camera's frame well within the wait
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera camera = Reach(GetParam().state);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(Perform(camera, GetParam().operation), GetParam().result);
}

// GetImage without a started stream waits its whole time-out and answers -1; with no reader or format it answers
// -3 at once. A lost device refuses the probe of a start (-2) and the rebuild of a stop.
constexpr const char* kStateNames[] = {"NeverOpened", "Open",       "FormatSet", "Streaming",
                                       "Stopped",     "DeviceLost", "Closed"};
constexpr const char* kOperationNames[] = {"Open", "SetFormat", "Start", "GetImage", "Stop", "Close"};
constexpr int kResults[std::size(kStateNames)][std::size(kOperationNames)] = {
    // Open SetFormat Start GetImage Stop Close
    {0, -1, -1, -3, -1, 0},   // never opened
    {0, 0, -1, -3, 0, 0},     // open
    {0, 0, 0, -1, 0, 0},      // format set
    {0, 0, 0, 0, 0, 0},       // streaming
    {0, 0, 0, -1, 0, 0},      // stopped
    {-1, -1, -2, -3, -1, 0},  // device lost
    {0, -1, -1, -3, -1, 0},   // closed
};

std::vector<StateRow> StateTable() {
  std::vector<StateRow> rows;
  for (std::size_t s = 0; s < std::size(kStateNames); ++s) {
    for (std::size_t o = 0; o < std::size(kOperationNames); ++o) {
      rows.push_back({std::string(kStateNames[s]) + kOperationNames[o], static_cast<State>(s),
                      static_cast<Operation>(o), kResults[s][o]});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, CameraState, testing::ValuesIn(StateTable()), RowName());

// Sequences that give the device up and take it again; each must leave a camera that streams.
struct SequenceRow {
  const char* name;
  State from;
  std::vector<Operation> operations;
};

class ReopenSequence : public StreamerTest, public testing::WithParamInterface<SequenceRow> {};

TEST_P(ReopenSequence, StreamsAfterwards) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera camera = Reach(GetParam().from);
  for (const Operation operation : GetParam().operations) ASSERT_EQ(Perform(camera, operation), 0);
  ASSERT_EQ(ZkSetFormat(camera, kYuy2), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);
  const Frame frame = Grab(camera);
  EXPECT_EQ(frame.result, 0);
  EXPECT_EQ(frame.size, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ReopenSequence,
    testing::Values(
        SequenceRow{"OpenTwice", State::kOpen, {Operation::kOpen}},
        SequenceRow{"OpenWhileStreaming", State::kStreaming, {Operation::kOpen}},
        SequenceRow{"CloseThenOpen", State::kOpen, {Operation::kClose, Operation::kOpen}},
        SequenceRow{"CloseWhileStreamingThenOpen", State::kStreaming, {Operation::kClose, Operation::kOpen}},
        SequenceRow{"StopThenStart", State::kStreaming, {Operation::kStop}},
        SequenceRow{"StopTwice", State::kStreaming, {Operation::kStop, Operation::kStop}},
        SequenceRow{"OpenCloseOpenClose",
                    State::kNeverOpened,
                    {Operation::kOpen, Operation::kClose, Operation::kOpen, Operation::kClose, Operation::kOpen}}),
    RowName());

// A call beside an open of the camera object held in the device's activation, or beside a close held in the shut-down
// of its media source: on the same object, an open or a close answers -1 and changes nothing; another object of the
// device opens and closes as before. Once the held call has ended, the camera opens and streams.
struct BesideRow {
  const char* name;
  bool heldClose;
  bool sameObject;
  int (*call)(std::shared_ptr<ZkCamera>);
  int result;
};

int OpenAndClose(std::shared_ptr<ZkCamera> camera) { return ZkOpen(camera) == 0 && ZkClose(camera) == 0 ? 0 : -1; }

class BesideAnOpenOrClose : public StreamerTest, public testing::WithParamInterface<BesideRow> {};

TEST_P(BesideAnOpenOrClose, OnlyTheSameObjectIsRefused) {
  const BesideRow& row = GetParam();
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera camera = ZkInitialCameraDevice(0);
  const Camera other = ZkInitialCameraDevice(0);
  if (row.heldClose) {
    ASSERT_EQ(ZkOpen(camera), 0);
  }
  const auto gate = std::make_shared<winsim::RequestGate>();
  const auto hold = [&](std::shared_ptr<winsim::RequestGate> held) {
    winsim::World::Get().Update(
        "cam", [&](winsim::SimCamera& sim) { (row.heldClose ? sim.shutdownGate : sim.activationGate) = held; });
  };
  hold(gate);
  std::future<int> held = std::async(std::launch::async, [&] { return (row.heldClose ? ZkClose : ZkOpen)(camera); });
  const bool parked = gate->WaitArrivals(1, 30s);
  hold(nullptr);
  if (!parked) gate->Open();
  ASSERT_TRUE(parked);
  EXPECT_EQ(row.call(row.sameObject ? camera : other), row.result);
  const std::string line = std::string("Camera busy: ") + (row.heldClose ? "a close" : "an open") +
                           " of the camera is under way; it is not closed or reopened";
  EXPECT_EQ(log.Has(line), row.sameObject) << line;
  gate->Open();
  EXPECT_EQ(held.get(), 0);
  if (row.heldClose) {
    ASSERT_EQ(ZkOpen(camera), 0);
  }
  ASSERT_EQ(ZkSetFormat(camera, kYuy2), 0);
  ASSERT_EQ(Start(camera), 0);
  EXPECT_EQ(Grab(camera).result, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, BesideAnOpenOrClose,
                         testing::Values(BesideRow{"SecondOpenBesideAnOpen", false, true, ZkOpen, -1},
                                         BesideRow{"CloseBesideAnOpen", false, true, ZkClose, -1},
                                         BesideRow{"AnotherObjectBesideAnOpen", false, false, OpenAndClose, 0},
                                         BesideRow{"OpenBesideAClose", true, true, ZkOpen, -1},
                                         BesideRow{"SecondCloseBesideAClose", true, true, ZkClose, -1},
                                         BesideRow{"AnotherObjectBesideAClose", true, false, OpenAndClose, 0}),
                         RowName());

// A close has let the device's reader go when it answers: the reader's thread writes no line here, so nothing makes
// the close hand the release to another thread. Rounds, since the frame's delivery may or may not still be ending.
TEST_F(StreamerTest, ACloseHasReleasedTheReaderWhenItAnswers) {
  FramesOnDemand();
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  const Camera camera = ZkInitialCameraDevice(0);
  const long before = winsim::LiveObjects()["IMFSourceReader"];  // none, or readers of earlier cases going
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(ZkOpen(camera), 0);
    ASSERT_EQ(ZkSetFormat(camera, kYuy2), 0);
    ASSERT_EQ(Start(camera), 0);
    ASSERT_EQ(Grab(camera).result, 0);
    ASSERT_EQ(ZkClose(camera), 0);
    ASSERT_LE(winsim::LiveObjects()["IMFSourceReader"], before) << "round " << round;
  }
}

// A stop or close on one thread ends the wait of a frame request on another, which answers as after its time-out.
struct WakeRow {
  const char* name;
  int (*end)(std::shared_ptr<ZkCamera>);
};

class WaitEndedBy : public StreamerTest, public testing::WithParamInterface<WakeRow> {};

TEST_P(WaitEndedBy, ReturnsAtOnceWithItsFailure) {
  // The start's frame comes, later reads never complete.
  const Camera camera =
      Started({testsupport::StreamFault(winsim::StreamCall::Kind::kFrame, 1, winsim::Fault::Timeout())});
  // A small buffer, so the request starts at once even under a slow sanitizer; then time to reach its wait.
  std::future<Frame> waiting = std::async(std::launch::async, [&] { return Grab(camera, UINT16_MAX, 64); });
  std::this_thread::sleep_for(500ms);  // into the wait of a request that never completes
  EXPECT_EQ(GetParam().end(camera), 0);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "the wait of 65 s went on";
  EXPECT_EQ(waiting.get().result, ZK_CAPTURE_RESULT_ERROR);
  EXPECT_TRUE(log.Has("] Wait Sample Image Timeout 65535 ms"));
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitEndedBy,
                         testing::Values(WakeRow{"Stop", ZkStopStreaming}, WakeRow{"Close", ZkClose}), RowName());

// A request made after the stop waits its whole time-out: the stop ends only the waits it found.
TEST_F(StreamerTest, GetImageAfterAStopWaitsItsTimeOut) {
  const Camera camera = Started();
  ASSERT_EQ(ZkStopStreaming(camera), 0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Grab(camera, 300).result, ZK_CAPTURE_RESULT_ERROR);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
}

// Two threads take frames of one camera while a third switches its format between two sizes: each reports the
// length of the frame it copied (the bytes past it stay as the caller filled them).
TEST_F(StreamerTest, TwoThreadsEachReportTheirOwnFrameLength) {
  winsim::World::Get().SetFrameClock(winsim::FrameClock::kScaled);  // forty starts, each waiting for a frame
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)});
  const Camera camera = Open();
  ZkSetLogLevel(ZK_LOG_LEVEL_OFF);
  const ZkFormat formats[] = {kYuy2, Format(1, 8, 2, ZK_IMAGE_FORMAT_YUY2)};
  ASSERT_EQ(ZkSetFormat(camera, formats[0]), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::atomic<int> frames{0};
  auto take = [&] {
    while (!done) {
      const Frame frame = Grab(camera, 20, 64);
      if (frame.result != 0) continue;
      ++frames;
      // A 4x2 frame is 16 bytes, an 8x2 one 32; the test pattern never ends in the filler's four bytes.
      const bool sizeKnown = frame.size == 16 || frame.size == 32;
      const bool lastIsFrame =
          sizeKnown && !std::all_of(frame.bytes.end() - 4, frame.bytes.end(), [](uint8_t b) { return b == 0xAA; });
      if (!lastIsFrame) ++mismatches;
    }
  };
  std::thread first(take), second(take);
  for (int round = 0; round < 40; ++round) {
    ZkStopStreaming(camera);
    ZkSetFormat(camera, formats[round % 2]);
    ZkStartStreaming(camera);
    std::this_thread::sleep_for(5ms);
  }
  done = true;
  first.join();
  second.join();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
