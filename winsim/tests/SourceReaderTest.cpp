// The asynchronous source reader: creation, media types, frames at the device's rate, flushing and release.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <mferror.h>

#include "VideoStream.h"
#include "support/ReaderTest.h"

namespace {

using namespace std::chrono_literals;

// Waits long enough for a frame of a slow camera to come, had it been asked for, and not for a second.
void WaitASlowFrame() { std::this_thread::sleep_for(150ms); }

// The newest frame a slow stream that started after `since` can have as its oldest queued one now (it keeps the last
// three): frame 1, unless the machine was too busy to read before the queue moved on.
uint64_t OldestQueuedAtMost(std::chrono::steady_clock::time_point since) {
  // Integer division of two durations counts whole frame intervals since `since`, so this is the
  // number of frames captured so far; with frames 100 ms apart, 650 ms gives 6, and the last three
  // queued are frames 4 to 6.
  const auto captured = (std::chrono::steady_clock::now() - since) / std::chrono::milliseconds(1000 / kSlowRate);
  // Subtracting 2 leaves the oldest of the last three frames; the max keeps the bound at frame 1
  // while fewer than three frames exist, when `captured - 2` is zero or negative.
  return static_cast<uint64_t>(std::max<std::int64_t>(1, captured - 2));
}

using SourceReader = ReaderTest;

// Without MF_SOURCE_READER_ASYNC_CALLBACK, creation must fail with E_NOTIMPL whether the attribute
// store is absent or present, and the out pointer must stay null.
TEST_F(SourceReader, NeedsTheAsynchronousCallback) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  IMFMediaSource* source = nullptr;
  // ActivateObject hands this test a raw reference, released by hand at the end of the test.
  ASSERT_EQ(Device()->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
  IMFSourceReader* reader = nullptr;
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, nullptr, &reader), E_NOTIMPL);
  // A fresh attribute store with no callback set fails the same way as no store at all.
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, NewAttributes().Get(), &reader), E_NOTIMPL);
  EXPECT_EQ(reader, nullptr);
  source->Release();
}

TEST_F(SourceReader, IsRefusedForAShutDownSourceOrADetachedCamera) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFActivate> device = Device();
  IMFMediaSource* source = nullptr;
  ASSERT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
  const winsim::ComRef<IMFAttributes> attributes = NewAttributes();
  // The fixture's callback turns on asynchronous mode, so any failure below comes from the
  // source's state.
  attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
  IMFSourceReader* reader = nullptr;

  // The camera is detached while the source object stays alive, so creation reports device
  // invalidation and not shutdown.
  winsim::World::Get().Detach("cam");
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes.Get(), &reader),
            MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
  // The camera is still detached here, so the expected MF_E_SHUTDOWN shows that shutdown is
  // checked before detachment.
  device->ShutdownObject();
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source, attributes.Get(), &reader), MF_E_SHUTDOWN);
  EXPECT_EQ(reader, nullptr);
  source->Release();
}

TEST_F(SourceReader, ListsTheNativeTypesAndStartsInTheFirst) {
  // The second native type, MJPG 8x6 at 15/1, is the one looked up by index 1; the first is where
  // the reader starts.
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_MJPG, 8, 6, 15, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  // Stream 0 and the first-video-stream alias must name the same single stream and list the same
  // types.
  for (DWORD stream : {DWORD{0}, DWORD{MF_SOURCE_READER_FIRST_VIDEO_STREAM}}) {
    IMFMediaType* type = nullptr;
    ASSERT_EQ(reader->GetNativeMediaType(stream, 1, &type), S_OK);
    GUID subtype{};
    UINT32 width = 0, height = 0;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    EXPECT_EQ(subtype, MFVideoFormat_MJPG);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 6u);
    type->Release();
    // Index 2 is one past the last of the two native types, and a failed lookup must leave the out
    // pointer null.
    EXPECT_EQ(reader->GetNativeMediaType(stream, 2, &type), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(type, nullptr);
  }
  IMFMediaType* type = nullptr;
  // The camera has a single stream, so stream 1 is unknown.
  EXPECT_EQ(reader->GetNativeMediaType(1, 0, &type), MF_E_INVALIDSTREAMNUMBER);

  IMFMediaType* current = nullptr;
  IMFMediaType* native = nullptr;
  // Nothing was set, so the current type is expected to equal native type 0.
  ASSERT_EQ(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &current), S_OK);
  ASSERT_EQ(reader->GetNativeMediaType(0, 0, &native), S_OK);
  UINT32 currentCount = 0, nativeCount = 0;
  current->GetCount(&currentCount);
  native->GetCount(&nativeCount);
  // Equal attribute counts together with the YUY2 subtype are the evidence that the current type
  // was copied from native type 0.
  EXPECT_EQ(currentCount, nativeCount);
  GUID subtype{};
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  EXPECT_EQ(subtype, MFVideoFormat_YUY2);
  current->Release();
  native->Release();
}

TEST_F(SourceReader, ReadSampleReturnsAtOnceAndFramesComeInOrderOnTheReadersThread) {
  // kSlowRate spaces frames far enough apart that a completion cannot have arrived by the time
  // Read returns.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, kSlowRate, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  // An empty result list right after Read returns shows that ReadSample only queues the request
  // and does not wait for a frame.
  EXPECT_TRUE(callback->Results().empty());
  ASSERT_TRUE(callback->WaitFor(1));
  // The second request is made only after the first completes, so each completion answers exactly
  // one request.
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(2));

  // Results() is copied once, so later completions cannot change the vector while it is checked.
  const std::vector<ReadResult> results = callback->Results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, S_OK);
    EXPECT_EQ(results[i].stream, 0u);
    EXPECT_EQ(results[i].flags, 0u);
    // Timestamps count from the first frame: i = 0 gives 0 and i = 1 gives 1'000'000.
    EXPECT_EQ(results[i].timestamp, static_cast<LONGLONG>(i) * 1'000'000);  // 100 ms apart, in 100 ns units
    // Completions must arrive on the reader's own thread, never on the thread that called
    // ReadSample.
    EXPECT_NE(results[i].thread, std::this_thread::get_id());
    ASSERT_TRUE(results[i].sample);
    const std::vector<uint8_t> frame = BytesOf(results[i].sample.Get());
    // A 4x2 YUY2 frame takes 2 bytes per pixel: 4 * 2 * 2 = 16.
    ASSERT_EQ(frame.size(), 16u);
    // The counter written into each frame starts at 1, so completion i carries frame i + 1.
    EXPECT_EQ(CounterOf(frame.data()), i + 1);
    LONGLONG time = -1;
    results[i].sample->GetSampleTime(&time);
    // The sample's own time must match the timestamp handed to OnReadSample.
    EXPECT_EQ(time, results[i].timestamp);
  }
}

// Each row picks a rate that gives a 100 ms gap on its own clock: 10/1 on the real clock, and 1/10
// (10 s nominal) on the scaled clock, which runs it at 1/100.
struct IntervalRow {
  const char* name;
  winsim::FrameClock clock;
  uint32_t numerator;  // of a rate whose frames come 100 ms apart as the clock runs them
  uint32_t denominator;
};

// gtest prints the row by name in failure messages instead of dumping its bytes.
void PrintTo(const IntervalRow& row, std::ostream* out) { *out << row.name; }

class FrameInterval : public ReaderTest, public testing::WithParamInterface<IntervalRow> {};

TEST_P(FrameInterval, RunsFromTheFirstRequestAsTheWorldsClockSays) {
  // The clock is set on the process-wide World before the camera is attached and opened.
  winsim::World::Get().SetFrameClock(GetParam().clock);
  Attach({Type(MFVideoFormat_YUY2, 4, 2, GetParam().numerator, GetParam().denominator)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  // Timing starts before the first request, because the frame interval runs from that request.
  const auto requested = std::chrono::steady_clock::now();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  // Had the scaled row run in real time, its 10 s gap would exceed WaitFor's 5 s guard and this
  // assertion would fail.
  ASSERT_TRUE(callback->WaitFor(1));  // within the guard's 5 s, which the scaled row's 10 s in real time exceed
  // Only a lower bound is checked, so a slow machine cannot make the test fail.
  EXPECT_GE(std::chrono::steady_clock::now() - requested, 100ms);  // not scaled by Sleep's 1/100 on the real clock
}

// The lambda names each instance after its row, e.g.
// Clocks/FrameInterval.RunsFromTheFirstRequestAsTheWorldsClockSays/Scaled.
INSTANTIATE_TEST_SUITE_P(Clocks, FrameInterval,
                         testing::Values(IntervalRow{"Real", winsim::FrameClock::kReal, 10, 1},
                                         IntervalRow{"Scaled", winsim::FrameClock::kScaled, 1, 10}),
                         [](const testing::TestParamInfo<IntervalRow>& info) { return info.param.name; });

// A live camera on the real clock, capturing every 200 ms from the first request whether or not anyone reads.
class LiveStream : public ReaderTest {
 protected:
  // 200 ms is one frame at the 5/1 rate attached in SetUp.
  static constexpr auto kInterval = 200ms;

  void SetUp() override {
    ReaderTest::SetUp();
    // The real clock is forced so that the tests' sleeps, measured in real time, line up with the
    // capture times.
    winsim::World::Get().SetFrameClock(winsim::FrameClock::kReal);
    Attach({Type(MFVideoFormat_YUY2, 4, 2, 5, 1)});
    reader = Open();
  }

  // Reads one more frame: the counter of completion number `count`.
  uint64_t ReadCounter(std::size_t count) {
    EXPECT_EQ(Read(reader.Get()), S_OK);
    // A timeout or a missing sample gives 0, which no expectation accepts, so the test fails
    // instead of indexing past the end or dereferencing null.
    if (!callback->WaitFor(count)) return 0;
    const winsim::ComRef<IMFSample> sample = callback->Results()[count - 1].sample;
    return sample ? CounterOf(BytesOf(sample.Get()).data()) : 0;
  }

  winsim::ComRef<IMFSourceReader> reader;
};

TEST_F(LiveStream, ReadAfterAPauseCompletesWithTheOldestQueuedFrame) {
  // Frame 1 arrives about 200 ms after the first request; the 500 ms sleep that follows lets
  // frames 2 and 3 be captured at about 400 ms and 600 ms.
  ASSERT_EQ(ReadCounter(1), 1u);
  std::this_thread::sleep_for(kInterval * 5 / 2);          // frames 2 and 3 are captured meanwhile
  EXPECT_EQ(ReadCounter(2), 2u);                           // not frame 4, the next to come
  // Frame 2 was captured one 200 ms interval after frame 1's zero timestamp: 200 ms is 2'000'000
  // units of 100 ns.
  EXPECT_EQ(callback->Results()[1].timestamp, 2'000'000);  // its capture time, in 100 ns units
  EXPECT_EQ(ReadCounter(3), 3u);
}

TEST_F(LiveStream, FramesBeyondTheQueueDepthAreDropped) {
  ASSERT_EQ(ReadCounter(1), 1u);
  // 1100 ms after frame 1 the capture time has passed 1200 ms, so frames 2 to 6 exist; with a
  // depth of 3, frame 4 is the oldest one that can still be queued.
  std::this_thread::sleep_for(kInterval * 11 / 2);  // frames 2 to 6 at least are captured meanwhile
  const uint64_t oldest = ReadCounter(2);
  // Only a lower bound is checked, because a busy machine may let the queue move further on before
  // the read.
  EXPECT_GE(oldest, 6 - winsim::VideoStream::kQueueDepth + 1);
  // After a drop, the frame that follows must be the very next one, with no gap inside the queue.
  EXPECT_EQ(ReadCounter(3), oldest + 1);
}

TEST_F(LiveStream, FlushDiscardsTheQueuedFrames) {
  ASSERT_EQ(ReadCounter(1), 1u);
  std::this_thread::sleep_for(kInterval * 5 / 2);  // frames 2 and 3 are captured meanwhile
  // Flush throws away the queued frames 2 and 3, so the next read must wait for a newly captured
  // frame.
  ASSERT_EQ(reader->Flush(0), S_OK);
  // The read is issued only after OnFlush has run, so the flush cannot race with it.
  ASSERT_TRUE(callback->WaitForFlushes(1));
  EXPECT_GE(ReadCounter(2), 4u);
}

struct RefusedReadRow {
  const char* name;
  DWORD stream;
  bool withOutputs;
  HRESULT result;
};

void PrintTo(const RefusedReadRow& row, std::ostream* out) { *out << row.name; }

class RefusedRead : public ReaderTest, public testing::WithParamInterface<RefusedReadRow> {};

// Both refusals are checked only through ReadSample's return value, with no completion involved.
TEST_P(RefusedRead, IsAnsweredAtOnce) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  DWORD flags = 0;
  // In asynchronous mode the output pointers must be null; the OutputArguments row passes only
  // `flags` and is enough to be refused.
  EXPECT_EQ(
      reader->ReadSample(GetParam().stream, 0, nullptr, GetParam().withOutputs ? &flags : nullptr, nullptr, nullptr),
      GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRead,
                         testing::Values(RefusedReadRow{"OutputArguments", 0, true, E_INVALIDARG},
                                         RefusedReadRow{"UnknownStream", 1, false, MF_E_INVALIDSTREAMNUMBER}));

// `native` is the subtype of the camera's 4x2 native type, `read` the subtype asked for, and
// `width` the requested width against a fixed height of 2.
struct CurrentTypeRow {
  const char* name;
  const GUID* native;
  const GUID* read;
  uint32_t width;
  HRESULT result;
  std::size_t frameLength;  // of a frame read afterwards
};

void PrintTo(const CurrentTypeRow& row, std::ostream* out) { *out << row.name; }

class CurrentType : public ReaderTest, public testing::WithParamInterface<CurrentTypeRow> {};

TEST_P(CurrentType, IsTakenWhenTheSizeIsNativeAndTheSubtypeIsNativeOrDecoded) {
  const CurrentTypeRow& row = GetParam();
  // The first native type, 640x480 YUY2, is where the reader starts, so a refused request leaves
  // frames of 640 * 480 * 2 bytes.
  Attach({Type(MFVideoFormat_YUY2, 640, 480), Type(*row.native, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  IMFMediaType* type = nullptr;
  MFCreateMediaType(&type);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, *row.read);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, row.width, 2);
  // The rows expect acceptance only when the size matches a native type and the subtype is either
  // that type's own or, from MJPG, YUY2 or NV12.
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, type), row.result);
  type->Release();

  IMFMediaType* current = nullptr;
  ASSERT_EQ(reader->GetCurrentMediaType(0, &current), S_OK);
  GUID subtype{};
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  current->Release();
  // A refused type must leave the current type at YUY2, the first native type.
  EXPECT_EQ(subtype, SUCCEEDED(row.result) ? *row.read : MFVideoFormat_YUY2);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  // The frame length shows which type is really delivered: 16 bytes for 4x2 YUY2 or UYVY, and 4 *
  // 2 * 3 / 2 = 12 bytes for 4x2 NV12.
  EXPECT_EQ(BytesOf(callback->Results()[0].sample.Get()).size(), row.frameLength);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, CurrentType,
    testing::Values(CurrentTypeRow{"Native", &MFVideoFormat_UYVY, &MFVideoFormat_UYVY, 4, S_OK, 16},
                    CurrentTypeRow{"MjpgReadAsYuy2", &MFVideoFormat_MJPG, &MFVideoFormat_YUY2, 4, S_OK, 16},
                    CurrentTypeRow{"MjpgReadAsNv12", &MFVideoFormat_MJPG, &MFVideoFormat_NV12, 4, S_OK, 12},
                    CurrentTypeRow{"MjpgReadAsUyvy", &MFVideoFormat_MJPG, &MFVideoFormat_UYVY, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"Yuy2ReadAsNv12", &MFVideoFormat_YUY2, &MFVideoFormat_NV12, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"Nv12ReadAsYuy2", &MFVideoFormat_NV12, &MFVideoFormat_YUY2, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"Nv12ReadAsUyvy", &MFVideoFormat_NV12, &MFVideoFormat_UYVY, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"Yuy2ReadAsMjpg", &MFVideoFormat_YUY2, &MFVideoFormat_MJPG, 4, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2},
                    CurrentTypeRow{"SizeNotNative", &MFVideoFormat_YUY2, &MFVideoFormat_YUY2, 8, MF_E_INVALIDMEDIATYPE,
                                   640 * 480 * 2}));

// `reported` is the stream value OnFlush is expected to receive: the alias resolves to 0, while
// ALL_STREAMS is passed on unchanged.
struct FlushRow {
  const char* name;
  DWORD stream;
  DWORD reported;  // to OnFlush
};

void PrintTo(const FlushRow& row, std::ostream* out) { *out << row.name; }

class Flush : public ReaderTest, public testing::WithParamInterface<FlushRow> {};

TEST_P(Flush, CancelsThePendingRequestAndIsReportedOnTheReadersThread) {
  // The clock starts before the camera is attached, so the elapsed time can only overstate the
  // frames captured and the upper bound only grows.
  const auto since = std::chrono::steady_clock::now();
  Attach({Type(MFVideoFormat_YUY2, 4, 2, kSlowRate, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  ASSERT_EQ(Read(reader.Get()), S_OK);
  // The flush comes while the first request is still waiting for a slow frame.
  ASSERT_EQ(reader->Flush(GetParam().stream), S_OK);
  ASSERT_TRUE(callback->WaitForFlushes(1));
  const FlushReport report = callback->Flushes()[0];
  EXPECT_EQ(report.stream, GetParam().reported);
  EXPECT_NE(report.thread, std::this_thread::get_id());
  // After one more slow frame interval there is still no completion, which shows the cancelled
  // request was dropped and not answered late.
  WaitASlowFrame();
  EXPECT_TRUE(callback->Results().empty());

  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  const uint64_t queued = CounterOf(BytesOf(callback->Results()[0].sample.Get()).data());
  EXPECT_GE(queued, 1u);
  // The counter must be the oldest frame still queued and not a newer one, so the cancelled
  // request took no frame from the queue.
  EXPECT_LE(queued, OldestQueuedAtMost(since));  // queued since, not taken by the cancelled request
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Flush,
    testing::Values(FlushRow{"Stream0", 0, 0}, FlushRow{"FirstVideoStream", MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0},
                    FlushRow{"AllStreams", MF_SOURCE_READER_ALL_STREAMS, MF_SOURCE_READER_ALL_STREAMS}));

TEST_F(SourceReader, FlushReturnsWhileACompletionIsBeingReportedAndReadsWaitForItsReport) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  // While Hold is on, the callback blocks inside OnReadSample, keeping the reader's thread busy
  // with a completion.
  callback->Hold(true);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));  // the reader's thread is inside OnReadSample now
  // Flush must return without waiting for the held callback; otherwise the test would deadlock,
  // since only this thread lifts the hold.
  EXPECT_EQ(reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM), S_OK);
  // Until the flush has been reported, new reads are turned away with MF_E_NOTACCEPTING.
  EXPECT_EQ(Read(reader.Get()), MF_E_NOTACCEPTING);
  // OnFlush is queued behind the held completion and has not run yet.
  EXPECT_TRUE(callback->Flushes().empty());

  callback->Hold(false);
  ASSERT_TRUE(callback->WaitForFlushes(1));
  // Once OnFlush has run, reads are accepted and complete again.
  EXPECT_EQ(Read(reader.Get()), S_OK);
  EXPECT_TRUE(callback->WaitFor(2));
}

// The native type at `index`, as the caller would ask for it.
winsim::ComRef<IMFMediaType> NativeType(IMFSourceReader* reader, DWORD index) {
  IMFMediaType* type = nullptr;
  EXPECT_EQ(reader->GetNativeMediaType(0, index, &type), S_OK);
  return winsim::ComRef<IMFMediaType>::Adopt(type);
}

TEST_F(SourceReader, CurrentTypeIsRefusedWhileAReadIsPending) {
  // The 8x2 type at 1 fps makes the second read stay pending long enough for the flush below to
  // find it.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, kSlowRate, 1), Type(MFVideoFormat_YUY2, 8, 2, 1, 1)});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  const winsim::ComRef<IMFMediaType> first = NativeType(reader.Get(), 0);
  const winsim::ComRef<IMFMediaType> second = NativeType(reader.Get(), 1);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  // A type change is refused while a read is pending.
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, second.Get()), MF_E_INVALIDREQUEST);
  ASSERT_TRUE(callback->WaitFor(1));
  // 16 bytes is 4x2 YUY2, so the refused change did not take effect.
  EXPECT_EQ(BytesOf(callback->Results()[0].sample.Get()).size(), 16u);  // the type did not change

  ASSERT_EQ(reader->SetCurrentMediaType(0, nullptr, second.Get()), S_OK);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_EQ(reader->Flush(0), S_OK);
  // The flush is not waited for here, so Flush itself must clear the pending state before it
  // returns.
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, first.Get()), S_OK);  // a flush ends the pending read
}

TEST_F(SourceReader, ACompletionWithTheErrorFlagFailsEveryLaterCallWithItsStatus) {
  // The fault makes the stream's read call fail with MF_E_HW_MFT_FAILED_START_STREAMING.
  Attach({Type(MFVideoFormat_YUY2, 4, 2)},
         {testsupport::StreamFault(winsim::StreamCall::Kind::kRead, 0,
                                   winsim::Fault::Result(MF_E_HW_MFT_FAILED_START_STREAMING))});
  const winsim::ComRef<IMFSourceReader> reader = Open();
  const winsim::ComRef<IMFMediaType> native = NativeType(reader.Get(), 0);
  ASSERT_EQ(Read(reader.Get()), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  const HRESULT failed = callback->Results()[0].status;
  EXPECT_EQ(failed, MF_E_HW_MFT_FAILED_START_STREAMING);
  EXPECT_EQ(callback->Results()[0].flags, static_cast<DWORD>(MF_SOURCE_READERF_ERROR));
  // Clearing the fault shows that the failure stays on the reader and is not read again from the
  // device.
  winsim::World::Get().Update("cam",
                              [](winsim::SimCamera& camera) { camera.streamFaults = nullptr; });  // the device recovers

  // After an error completion every call returns the stored status, and a type lookup leaves the
  // out pointer null.
  EXPECT_EQ(Read(reader.Get()), failed);
  EXPECT_EQ(reader->SetCurrentMediaType(0, nullptr, native.Get()), failed);
  IMFMediaType* type = nullptr;
  EXPECT_EQ(reader->GetNativeMediaType(0, 0, &type), failed);
  EXPECT_EQ(reader->GetCurrentMediaType(0, &type), failed);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(reader->Flush(0), failed);
}

TEST_F(SourceReader, HoldsTheCallbackAndItsReleaseEndsTheReads) {
  // At 1000 fps the 20 reads would complete within about 20 ms, well inside the 50 ms wait below.
  Attach({Type(MFVideoFormat_YUY2, 4, 2, 1000, 1)});
  winsim::ComRef<IMFSourceReader> reader = Open();
  // AddRef returns the new count, so 3 means the reader holds exactly one reference; the Release
  // that follows undoes this test's.
  EXPECT_EQ(callback->AddRef(), 3u);  // the fixture's, the reader's and this one
  callback->Release();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Read(reader.Get()), S_OK);
  // Releasing the reader with reads still outstanding must drop its reference to the callback.
  reader = {};
  const std::size_t completed = callback->Results().size();
  // The count of 2 (the fixture's and this AddRef) shows the reader's reference is gone.
  EXPECT_EQ(callback->AddRef(), 2u);
  callback->Release();
  std::this_thread::sleep_for(50ms);
  // No completion arrives after the release, even for reads still in flight.
  EXPECT_EQ(callback->Results().size(), completed);
}

struct HandOverRow {
  const char* name;
  // `end` takes the ComRef by reference so that the Released row can reset it.
  void (*end)(winsim::ComRef<IMFSourceReader>& reader, IMFActivate* device);  // ends the first reader's stream
};

void PrintTo(const HandOverRow& row, std::ostream* out) { *out << row.name; }

struct ReleaseRow {
  const char* name;
  // Left empty, the attribute is not set at all, which the Absent row tests apart from an explicit
  // FALSE.
  std::optional<UINT32> disconnect;  // MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, when set
  HRESULT sourceAfter;               // of a new reader of the source afterwards
};

void PrintTo(const ReleaseRow& row, std::ostream* out) { *out << row.name; }

class Release : public ReaderTest, public testing::WithParamInterface<ReleaseRow> {};

TEST_P(Release, ShutsTheSourceDownUnlessTheReaderDisconnectsIt) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)});
  const winsim::ComRef<IMFActivate> device = Device();
  IMFMediaSource* raw = nullptr;
  ASSERT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&raw)), S_OK);
  // The first activation's reference goes to `source`; the second one is released by hand below.
  const auto source = winsim::ComRef<IMFMediaSource>::Adopt(raw);
  const winsim::ComRef<IMFAttributes> attributes = NewAttributes();
  attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.Get());
  if (GetParam().disconnect) {
    attributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, *GetParam().disconnect);
  }
  IMFSourceReader* reader = nullptr;
  ASSERT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), &reader), S_OK);
  // A read is left pending, so releasing the reader also has to deal with a stream that is
  // running.
  ASSERT_EQ(Read(reader), S_OK);
  reader->Release();

  ASSERT_EQ(device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&raw)), S_OK);
  // The activation object hands back the same source after the reader's release, whether or not
  // that release shut it down.
  EXPECT_EQ(raw, source.Get());  // cached, shut down or not
  raw->Release();
  // Only with the attribute set to TRUE does the source survive its reader's release and accept a
  // new reader.
  EXPECT_EQ(MFCreateSourceReaderFromMediaSource(source.Get(), attributes.Get(), &reader), GetParam().sourceAfter);
  if (reader != nullptr) reader->Release();
  // Shutting the activation object down drops the cached source, so Open must build a new one.
  device->ShutdownObject();
  EXPECT_TRUE(Open(device.Get(), callback.Get()));  // a new source
}

INSTANTIATE_TEST_SUITE_P(Attribute, Release,
                         testing::Values(ReleaseRow{"Absent", std::nullopt, MF_E_SHUTDOWN},
                                         ReleaseRow{"False", FALSE, MF_E_SHUTDOWN}, ReleaseRow{"True", TRUE, S_OK}));

class HandOver : public ReaderTest, public testing::WithParamInterface<HandOverRow> {};

TEST_P(HandOver, AnotherReaderOfAStreamingCameraIsRefusedUntilTheStreamEnds) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 8, 2)});
  const winsim::ComRef<IMFActivate> firstDevice = Device();
  // Two Device() calls give two activation objects for one camera, each opened with the same
  // callback.
  winsim::ComRef<IMFSourceReader> first = Open(firstDevice.Get(), callback.Get());
  // The second reader is created while the first is idle; the refusals below arise only once the
  // first one streams.
  const winsim::ComRef<IMFSourceReader> second = Open(Device().Get(), callback.Get());
  ASSERT_EQ(Read(first.Get()), S_OK);

  IMFMediaType* type = nullptr;
  // Only native type 0, the one the first reader streams, is refused; type 1 is still listed.
  EXPECT_EQ(second->GetNativeMediaType(0, 0, &type), E_ACCESSDENIED);
  ASSERT_EQ(second->GetNativeMediaType(0, 1, &type), S_OK);
  type->Release();
  EXPECT_EQ(Read(second.Get()), E_ACCESSDENIED);

  // Either ending, a release or a source shutdown, must free the camera for the second reader.
  GetParam().end(first, firstDevice.Get());
  EXPECT_EQ(Read(second.Get()), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HandOver,
    testing::Values(HandOverRow{"Released", [](winsim::ComRef<IMFSourceReader>& reader, IMFActivate*) { reader = {}; }},
                    HandOverRow{"SourceShutDown", [](winsim::ComRef<IMFSourceReader>&,
                                                     IMFActivate* device) { device->ShutdownObject(); }}),
    [](const testing::TestParamInfo<HandOverRow>& info) { return info.param.name; });

}  // namespace
