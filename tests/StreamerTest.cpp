// The Media Foundation streamer on its road through the exports: formats, start, frames, stop and restart, buffers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <winsim/RequestGate.h>
#include <winsim/ThreadHolds.h>

#include "support/StreamerFixture.h"

namespace {

using winsim::Fault;
using Kind = winsim::StreamCall::Kind;

TEST_F(StreamerTest, ListsTheNativeTypesWithTheirIndex) {
  Attach({Type(MFVideoFormat_YUY2, 640, 480), Type(MFVideoFormat_MJPG, 1280, 720, 15, 1),
          Type(MFVideoFormat_NV12, 4, 2, 30000, 1001)});
  std::vector<ZkFormat> formats;
  ASSERT_EQ(ZkGetFormatList(Open(), formats), 0);
  ASSERT_EQ(formats.size(), 3u);
  const ZkFormat expected[] = {{0, 640, 480, 30, ZK_IMAGE_FORMAT_YUY2},
                               {1, 1280, 720, 15, ZK_IMAGE_FORMAT_MJPG},
                               {2, 4, 2, 29, ZK_IMAGE_FORMAT_NV12}};
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].mediatypeIdx, expected[i].mediatypeIdx);
    EXPECT_EQ(formats[i].width, expected[i].width);
    EXPECT_EQ(formats[i].height, expected[i].height);
    EXPECT_EQ(formats[i].framerate, expected[i].framerate);
    EXPECT_EQ(formats[i].format, expected[i].format);
  }
  const std::vector<LogLine> lines = log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const LogLine& l) { return l.text.find("] Descrpition: ") != std::string::npos; }),
            3);
}

TEST_F(StreamerTest, DeviceWithoutNativeTypesListsNone) {
  Attach({});
  std::vector<ZkFormat> formats{ZkFormat{}};
  EXPECT_EQ(ZkGetFormatList(Open(), formats), 0);
  EXPECT_TRUE(formats.empty());
}

struct RefusedFormatRow {
  const char* name;
  ZkFormat format;
  const char* line;  // the last line written; null: none
};

class RefusedFormat : public StreamerTest, public testing::WithParamInterface<RefusedFormatRow> {};

TEST_P(RefusedFormat, ChangesNothing) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)});
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 8, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  const std::size_t linesBefore = log.Lines().size();
  EXPECT_EQ(ZkSetFormat(camera, GetParam().format), -1);
  const std::vector<LogLine> lines = log.Lines();
  if (GetParam().line != nullptr) {
    ASSERT_GT(lines.size(), linesBefore);
    EXPECT_TRUE(LogCapture::EndsWith(lines.back().text, GetParam().line)) << lines.back().text;
  } else {
    EXPECT_EQ(lines.size(), linesBefore);
  }
  ASSERT_EQ(Start(camera), 0);
  EXPECT_EQ(Grab(camera).size, 8 * 2 * 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedFormat,
                         testing::Values(RefusedFormatRow{"CodeZero", Format(0, 4, 2, ZK_IMAGE_FORMAT_NONE), nullptr},
                                         RefusedFormatRow{"CodeFive", Format(0, 4, 2, ZK_IMAGE_FORMAT_BGRA), nullptr},
                                         RefusedFormatRow{"IndexPastTheList", Format(2, 4, 2, ZK_IMAGE_FORMAT_YUY2),
                                                          "] GetNativeMediaType MediaType: 2"},
                                         RefusedFormatRow{"SizeMismatch", Format(0, 320, 2, ZK_IMAGE_FORMAT_YUY2),
                                                          "] SetFrameSize Fail!"}),
                         RowName());

TEST_F(StreamerTest, StartNeedsAFormat) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  EXPECT_EQ(ZkStartStreaming(Open()), -1);
  EXPECT_TRUE(log.Has("] Format not initialized, please call ZkSetFormat first"));
}

struct RoadRow {
  const char* name;
  const GUID* native;
  ZK_IMAGE_FORMAT format;
  uint16_t width;
  int length;  // 0: a JPEG file of its own length
};

class Road : public StreamerTest, public testing::WithParamInterface<RoadRow> {};

// The start's frame stays in the callback and the first request replaces it: frames come numbered from 2.
TEST_P(Road, DeliversNumberedFramesOfTheFormat) {
  const RoadRow& row = GetParam();
  FramesOnDemand();
  Attach({Type(*row.native, row.width, 2)});
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, row.width, 2, row.format)), 0);
  ASSERT_EQ(Start(camera), 0);
  for (uint64_t counter : {2u, 3u}) {
    const Frame frame = Grab(camera);
    ASSERT_EQ(frame.result, 0);
    if (row.length == 0) {
      EXPECT_EQ(frame.bytes[0], 0xFF);
      EXPECT_EQ(frame.bytes[1], 0xD8);
      EXPECT_EQ(frame.Counter(6), counter);
    } else {
      EXPECT_EQ(frame.size, row.length);
      EXPECT_EQ(frame.Counter(), counter);
    }
  }
  EXPECT_TRUE(log.Has("] Raw data size: " + std::to_string(Grab(camera).size)));
}

INSTANTIATE_TEST_SUITE_P(Formats, Road,
                         testing::Values(RoadRow{"Yuy2", &MFVideoFormat_YUY2, ZK_IMAGE_FORMAT_YUY2, 4, 16},
                                         RoadRow{"Uyvy", &MFVideoFormat_UYVY, ZK_IMAGE_FORMAT_UYVY, 4, 16},
                                         RoadRow{"Nv12", &MFVideoFormat_NV12, ZK_IMAGE_FORMAT_NV12, 4, 12},
                                         RoadRow{"Mjpg", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_MJPG, 64, 0},
                                         RoadRow{"MjpgReadAsYuy2", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_YUY2, 4, 16}),
                         RowName());

// The start takes frame 1; frame 2 is held back until the two calls that give up waiting for it have returned.
TEST_F(StreamerTest, LateFrameGoesToTheNextCallAndNoSecondRequestIsMade) {
  FramesOnDemand();
  const auto gate = std::make_shared<winsim::RequestGate>();
  const Camera camera =
      Started({{winsim::StreamCall::At(Kind::kFrame, 1), winsim::FaultSchedule::Always(), Fault::Hang(gate)}});
  const std::shared_ptr<void> opens(nullptr, [&](void*) { gate->Open(); });  // before the reader's release waits
  EXPECT_EQ(Grab(camera, 0).result, -1);
  EXPECT_TRUE(log.Has("] Wait Sample Image Timeout 0 ms"));
  EXPECT_EQ(Grab(camera, 0).result, -1);
  gate->Open();
  const Frame late = Grab(camera);
  ASSERT_EQ(late.result, 0);
  EXPECT_EQ(late.Counter(), 2u);

  // Had every call made its own request, the two left over would have taken frames 3 and 4 once the gate opened,
  // and this call would hand out a later frame.
  EXPECT_EQ(Grab(camera).Counter(), 3u);
}

struct StreamType {
  const GUID* native;
  uint16_t width;
  uint16_t height;
  ZK_IMAGE_FORMAT format;
  int length;        // of one frame
  const char* kept;  // the line the callback writes once it has kept a frame, if any
};

constexpr StreamType kNv12{
    &MFVideoFormat_NV12,  64,  8,
    ZK_IMAGE_FORMAT_NV12, 768, "] Buffer size is not correct! Buffer Size: 768, Expected Size: 1024"};
constexpr StreamType kYuy2{&MFVideoFormat_YUY2, 32, 4, ZK_IMAGE_FORMAT_YUY2, 256, nullptr};

struct FormatChangeRow {
  const char* name;
  StreamType from;  // native type 0
  StreamType to;    // native type 1
  bool capacityGiven;
  bool setFirst;  // the set answers before the late frame reaches the callback
};

class LateFrameAcrossAFormatChange : public StreamerTest, public testing::WithParamInterface<FormatChangeRow> {
 protected:
  static ZkFormat FormatOf(const StreamType& type, uint8_t index) {
    return Format(index, type.width, type.height, type.format);
  }

  // Sets the format while the platform still holds the late read (refused), until it answers; `limit` only
  // guards against a hang.
  static int SetOnceTheReadHasCompleted(const Camera& camera, const ZkFormat& format) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int result = ZkSetFormat(camera, format);
    while (result != 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result = ZkSetFormat(camera, format);
    }
    return result;
  }
};

// The start takes read 0; read 1 is asked by a call that gives up, and comes after the format has changed.
TEST_P(LateFrameAcrossAFormatChange, IsDroppedAndTheNextFrameIsOfTheNewFormat) {
  const FormatChangeRow& row = GetParam();
  FramesOnDemand();
  const auto frameGate = std::make_shared<winsim::RequestGate>();
  const auto callbackGate = std::make_shared<winsim::RequestGate>();
  testsupport::StreamFaults faults{
      {winsim::StreamCall::At(Kind::kFrame, 1), winsim::FaultSchedule::Always(), Fault::Hang(frameGate)}};
  if (row.setFirst) {
    faults.push_back(
        {winsim::StreamCall::At(Kind::kCallback, 1), winsim::FaultSchedule::Always(), Fault::Hang(callbackGate)});
  }
  Attach({Type(*row.from.native, row.from.width, row.from.height), Type(*row.to.native, row.to.width, row.to.height)},
         faults);
  const std::shared_ptr<void> opens(nullptr, [&](void*) {  // before the reader's release waits
    frameGate->Open();
    callbackGate->Open();
  });
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, FormatOf(row.from, 0)), 0);
  ASSERT_EQ(Start(camera), 0);
  ASSERT_EQ(Grab(camera, 0).result, -1);
  std::promise<void> kept;
  if (!row.setFirst && row.from.kept != nullptr) log.OnLine(row.from.kept, [&] { kept.set_value(); });

  frameGate->Open();
  if (row.setFirst) {
    ASSERT_TRUE(callbackGate->WaitArrivals(1, std::chrono::seconds(30)));
    ASSERT_EQ(ZkSetFormat(camera, FormatOf(row.to, 1)), 0);
    callbackGate->Open();
  } else {
    if (row.from.kept != nullptr) {  // kept before the set
      ASSERT_EQ(kept.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    ASSERT_EQ(SetOnceTheReadHasCompleted(camera, FormatOf(row.to, 1)), 0);
  }

  constexpr std::size_t kCanary = 1024;  // past the longest frame of the old format
  std::vector<uint8_t> buffer(static_cast<std::size_t>(row.to.length) + kCanary, 0x5A);
  int size = row.capacityGiven ? row.to.length : 0;
  EXPECT_EQ(ZkGetImage(camera, buffer.data(), &size, kLongWaitMs), 0);
  EXPECT_EQ(size, row.to.length);
  EXPECT_TRUE(std::all_of(buffer.end() - kCanary, buffer.end(), [](uint8_t byte) { return byte == 0x5A; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, LateFrameAcrossAFormatChange,
                         testing::Values(FormatChangeRow{"LongerFrameWithoutCapacity", kNv12, kYuy2, false, false},
                                         FormatChangeRow{"LongerFrameWithoutCapacitySetFirst", kNv12, kYuy2, false,
                                                         true},
                                         FormatChangeRow{"LongerFrameWithCapacity", kNv12, kYuy2, true, false},
                                         FormatChangeRow{"LongerFrameWithCapacitySetFirst", kNv12, kYuy2, true, true},
                                         FormatChangeRow{"ShorterFrameWithCapacity", kYuy2, kNv12, true, false},
                                         FormatChangeRow{"ShorterFrameWithCapacitySetFirst", kYuy2, kNv12, true, true}),
                         RowName());

// A call still waiting when the format changes, its buffer sized for the old format: the next read's frame, of the
// new and longer format, is not copied into it; the call answers -1 and the frame goes to the next call. The reads'
// callbacks are held, so that the waiting call is the one their frames wake.
TEST_F(StreamerTest, ACallWaitingAcrossAFormatSetTakesNoFrame) {
  FramesOnDemand();
  const auto firstCallback = std::make_shared<winsim::RequestGate>();
  const auto secondCallback = std::make_shared<winsim::RequestGate>();
  Attach({Type(MFVideoFormat_UYVY, 16, 4), Type(MFVideoFormat_NV12, 48, 8)},
         {{winsim::StreamCall::At(Kind::kCallback, 1), winsim::FaultSchedule::Always(), Fault::Hang(firstCallback)},
          {winsim::StreamCall::At(Kind::kCallback, 2), winsim::FaultSchedule::Always(), Fault::Hang(secondCallback)}});
  const std::shared_ptr<void> opens(nullptr, [&](void*) {  // before the reader's release waits
    firstCallback->Open();
    secondCallback->Open();
  });
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0);
  ASSERT_EQ(Start(camera), 0);
  constexpr std::size_t kOldLength = 16 * 4 * 2, kCanary = 1024;
  std::vector<uint8_t> buffer(kOldLength + kCanary, 0x5A);
  std::future<int> waiting = std::async(std::launch::async, [&]() -> int {
    int size = 0;  // the buffer holds one frame of the format
    return ZkGetImage(camera, buffer.data(), &size, kLongWaitMs);
  });
  ASSERT_TRUE(firstCallback->WaitArrivals(1, std::chrono::seconds(30)));  // its read has completed, undelivered
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
  firstCallback->Open();
  EXPECT_EQ(Grab(camera, 0).result, -1);  // asks the read whose frame, once let through, wakes the waiting call
  secondCallback->Open();
  EXPECT_EQ(waiting.get(), -1);
  EXPECT_TRUE(std::all_of(buffer.begin() + kOldLength, buffer.end(), [](uint8_t byte) { return byte == 0x5A; }));
  const Frame next = Grab(camera);
  EXPECT_EQ(next.result, 0);
  EXPECT_EQ(next.size, 48 * 8 * 3 / 2);
}

// A call whose wait was woken just before a format set dropped the frame behind the wake: it answers -1 and passes no
// wake on, so the next call waits for its own read's frame rather than fail at once on an empty wake and leave the
// stream a read ahead.
TEST_F(StreamerTest, AWakeWhoseFrameASetDroppedIsNotPassedOn) {
  FramesOnDemand();
  const auto nextCallback = std::make_shared<winsim::RequestGate>();
  Attach({Type(MFVideoFormat_UYVY, 16, 4), Type(MFVideoFormat_NV12, 48, 8)},
         {{winsim::StreamCall::At(Kind::kCallback, 2), winsim::FaultSchedule::Always(), Fault::Hang(nextCallback)}});
  const std::shared_ptr<void> opens(nullptr, [&](void*) { nextCallback->Open(); });  // before the reader's release
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0);
  ASSERT_EQ(Start(camera), 0);
  const auto woken = std::make_shared<winsim::RequestGate>();
  std::future<Frame> overtaken = std::async(std::launch::async, [&] {
    winsim::HoldAfterNextWait(std::this_thread::get_id(), woken);
    return Grab(camera);
  });
  ASSERT_TRUE(woken->WaitArrivals(1, std::chrono::seconds(30)));  // read 1's frame woke it
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
  woken->Open();
  EXPECT_EQ(overtaken.get().result, -1);
  std::future<Frame> next = std::async(std::launch::async, [&] { return Grab(camera); });
  ASSERT_TRUE(nextCallback->WaitArrivals(1, std::chrono::seconds(30)));  // read 2 has completed, undelivered
  nextCallback->Open();
  const Frame frame = next.get();
  EXPECT_EQ(frame.result, 0);
  EXPECT_EQ(frame.size, 48 * 8 * 3 / 2);
  EXPECT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0) << "a read is still pending";
}

// A call woken just before a format set, released only once a start of the new format has taken its own wake: it finds
// the start's answer waiting and passes a wake on, which the start's taking leaves behind no more. The frame thread's
// next call waits for its own read's frame rather than fail at once on a wake with no answer behind it.
TEST_F(StreamerTest, AWakeOfAnAnswerAnotherWaiterTakesIsNotLeftBehind) {
  FramesOnDemand();
  const auto nextCallback = std::make_shared<winsim::RequestGate>();
  Attach({Type(MFVideoFormat_UYVY, 16, 4), Type(MFVideoFormat_NV12, 48, 8)},
         {{winsim::StreamCall::At(Kind::kCallback, 3), winsim::FaultSchedule::Always(), Fault::Hang(nextCallback)}});
  const auto callWoken = std::make_shared<winsim::RequestGate>();
  const auto startWoken = std::make_shared<winsim::RequestGate>();
  const std::shared_ptr<void> opens(nullptr, [&](void*) {  // before the reader's release waits
    nextCallback->Open();
    callWoken->Open();
    startWoken->Open();
  });
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0);
  ASSERT_EQ(Start(camera), 0);
  std::future<Frame> overtaken = std::async(std::launch::async, [&] {
    winsim::HoldAfterNextWait(std::this_thread::get_id(), callWoken);
    return Grab(camera);
  });
  ASSERT_TRUE(callWoken->WaitArrivals(1, std::chrono::seconds(30)));  // read 1's frame woke it
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
  std::future<int> start = std::async(std::launch::async, [&] {
    winsim::HoldAfterNextWait(std::this_thread::get_id(), startWoken);
    return ZkStartStreaming(camera);
  });
  ASSERT_TRUE(startWoken->WaitArrivals(1, std::chrono::seconds(30)));  // read 2's answer woke the start
  callWoken->Open();
  EXPECT_EQ(overtaken.get().result, -1);
  startWoken->Open();
  EXPECT_EQ(start.get(), 0);
  std::future<Frame> next = std::async(std::launch::async, [&] { return Grab(camera); });
  ASSERT_TRUE(nextCallback->WaitArrivals(1, std::chrono::seconds(30)));  // read 3 has completed, undelivered
  nextCallback->Open();
  const Frame frame = next.get();
  EXPECT_EQ(frame.result, 0);
  EXPECT_EQ(frame.size, 48 * 8 * 3 / 2);
}

// A start woken by its read's answer and overtaken by a format set before it takes it: the set dropped the read, so
// the start got no frame and leaves the stream unstarted, as a start that gave up before the set does. Started again,
// the camera streams the new format.
TEST_F(StreamerTest, AStartOvertakenByAFormatSetLeavesTheStreamUnstarted) {
  FramesOnDemand();
  Attach({Type(MFVideoFormat_UYVY, 16, 4), Type(MFVideoFormat_NV12, 48, 8)});
  const auto woken = std::make_shared<winsim::RequestGate>();
  const std::shared_ptr<void> opens(nullptr, [&](void*) { woken->Open(); });  // before the reader's release waits
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0);
  std::future<int> start = std::async(std::launch::async, [&] {
    winsim::HoldAfterNextWait(std::this_thread::get_id(), woken);
    return ZkStartStreaming(camera);
  });
  ASSERT_TRUE(woken->WaitArrivals(1, std::chrono::seconds(30)));  // read 0's answer woke the start
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
  woken->Open();
  EXPECT_EQ(start.get(), E_PENDING);
  EXPECT_EQ(Grab(camera, 50).result, -1);  // no stream: no read asked
  ASSERT_EQ(Start(camera), 0);
  const Frame frame = Grab(camera);
  EXPECT_EQ(frame.result, 0);
  EXPECT_EQ(frame.size, 48 * 8 * 3 / 2);
}

// A read of the old format that ends the stream, its answer dropped by a format set: stored with its wake taken by a
// call that the set then overtakes, or landing after the set. The end of the stream goes with the answer, and the
// new format streams.
class EndOfStreamAcrossAFormatSet : public StreamerTest, public testing::WithParamInterface<bool> {};

TEST_P(EndOfStreamAcrossAFormatSet, GoesWithTheDroppedAnswer) {
  const bool storedBeforeTheSet = GetParam();
  FramesOnDemand();
  const auto callback = std::make_shared<winsim::RequestGate>();
  testsupport::StreamFaults faults{{winsim::StreamCall::At(Kind::kRead, 1), winsim::FaultSchedule::Always(),
                                    Fault::NoSample(MF_SOURCE_READERF_ENDOFSTREAM)}};
  if (!storedBeforeTheSet) {
    faults.push_back(
        {winsim::StreamCall::At(Kind::kCallback, 1), winsim::FaultSchedule::Always(), Fault::Hang(callback)});
  }
  Attach({Type(MFVideoFormat_UYVY, 16, 4), Type(MFVideoFormat_NV12, 48, 8)}, faults);
  const auto woken = std::make_shared<winsim::RequestGate>();
  const std::shared_ptr<void> opens(nullptr, [&](void*) {  // before the reader's release waits
    callback->Open();
    woken->Open();
  });
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 16, 4, ZK_IMAGE_FORMAT_UYVY)), 0);
  ASSERT_EQ(Start(camera), 0);
  if (storedBeforeTheSet) {
    std::future<Frame> overtaken = std::async(std::launch::async, [&] {
      winsim::HoldAfterNextWait(std::this_thread::get_id(), woken);
      return Grab(camera);
    });
    ASSERT_TRUE(woken->WaitArrivals(1, std::chrono::seconds(30)));  // the answer is stored, its wake taken
    ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
    woken->Open();
    EXPECT_EQ(overtaken.get().result, -1);
  } else {
    EXPECT_EQ(Grab(camera, 0).result, -1);  // asks read 1, held at its callback
    ASSERT_TRUE(callback->WaitArrivals(1, std::chrono::seconds(30)));
    ASSERT_EQ(ZkSetFormat(camera, Format(1, 48, 8, ZK_IMAGE_FORMAT_NV12)), 0);
    callback->Open();
  }
  for (int call = 0; call < 2; ++call) {
    const Frame frame = Grab(camera);
    EXPECT_EQ(frame.result, 0) << "call " << call;
    EXPECT_EQ(frame.size, 48 * 8 * 3 / 2) << "call " << call;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, EndOfStreamAcrossAFormatSet, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "StoredBeforeTheSet" : "LandingAfterTheSet";
                         });

TEST_F(StreamerTest, RestartAfterStopStreamsTheFormatSetBefore) {
  FramesOnDemand();
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_UYVY, 8, 2)});
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 8, 2, ZK_IMAGE_FORMAT_UYVY)), 0);
  ASSERT_EQ(Start(camera), 0);
  ASSERT_EQ(Grab(camera).Counter(), 2u);

  ASSERT_EQ(ZkStopStreaming(camera), 0);
  ASSERT_EQ(Start(camera), 0);
  const Frame frame = Grab(camera);
  ASSERT_EQ(frame.result, 0);
  EXPECT_EQ(frame.size, 8 * 2 * 2);
  EXPECT_EQ(frame.Counter(), 2u);   // a new reader
  EXPECT_EQ(frame.bytes[8], 0xCA);  // UYVY: the fifth pixel's chroma (magenta's U) comes before its luma
}

TEST_F(StreamerTest, FormatThatNoLongerFitsTheRebuiltReaderMustBeSetAgain) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)});
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 8, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  winsim::World::Get().Update("cam", [](winsim::SimCamera& device) {  // the device now reports another size
    device.mediaTypes = {Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 16, 2)};
  });

  ASSERT_EQ(ZkStopStreaming(camera), 0);
  EXPECT_EQ(ZkStartStreaming(camera), -1);
  EXPECT_TRUE(log.Has("] Format not initialized, please call ZkSetFormat first"));
}

TEST_F(StreamerTest, StopWithoutStartRebuildsTheReader) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera camera = Open();
  EXPECT_EQ(ZkStopStreaming(camera), 0);
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  EXPECT_EQ(Start(camera), 0);
}

TEST_F(StreamerTest, GetImageBeforeTheStartLeavesTheStartItsOwnRequest) {
  FramesOnDemand();
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera camera = Open();
  EXPECT_EQ(Grab(camera, 10).result, -3);
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  EXPECT_EQ(Grab(camera, 10).result, -1);
  EXPECT_EQ(Start(camera), 0);
  EXPECT_EQ(Grab(camera).Counter(), 2u);
}

struct CapacityRow {
  const char* name;
  int capacity;  // announced in *size; -1 passes no size at all
  int result;
  int size;  // *size afterwards
};

class Capacity : public StreamerTest, public testing::WithParamInterface<CapacityRow> {};

TEST_P(Capacity, BoundsTheCopyWhenAnnounced) {
  const Camera camera = Started();
  std::vector<uint8_t> buffer(64, 0xAA);
  int size = GetParam().capacity;
  EXPECT_EQ(ZkGetImage(camera, buffer.data(), GetParam().capacity < 0 ? nullptr : &size, kLongWaitMs),
            GetParam().result);
  EXPECT_EQ(size, GetParam().size);
  EXPECT_EQ(buffer[0] == 0xAA, GetParam().result != 0);  // the counter's first byte overwrites the filler
  EXPECT_EQ(log.Has("] GetImageSample FAILED, the frame of 16 bytes exceeds the buffer of 15 bytes"),
            GetParam().result != 0);
}

INSTANTIATE_TEST_SUITE_P(Buffers, Capacity,
                         testing::Values(CapacityRow{"Unknown", 0, 0, 16}, CapacityRow{"NoSize", -1, 0, -1},
                                         CapacityRow{"Exact", 16, 0, 16}, CapacityRow{"TooSmall", 15, -1, 15}),
                         RowName());

TEST_F(StreamerTest, FramesMayBeAskedForWhileAnotherThreadStopsAndStarts) {
  const Camera camera = Started();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) Grab(camera, 5);
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ZkStopStreaming(camera), 0);
    ZkStartStreaming(camera);
  }
  done = true;
  reader.join();
  ASSERT_EQ(ZkStopStreaming(camera), 0);
  ASSERT_EQ(Start(camera), 0);
  EXPECT_EQ(Grab(camera).result, 0);
}

}  // namespace
