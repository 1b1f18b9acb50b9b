// Frames of the simulated cameras (golden bytes, real JPEG files, their capture in time) and the samples and
// buffers that carry them.
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>
#include <turbojpeg.h>

#include "FrameSource.h"
#include "VideoStream.h"
#include "support/ReaderTest.h"

namespace {

std::vector<uint8_t> FrameBytes(const GUID& subtype, uint32_t width, uint32_t height, uint64_t counter,
                                DWORD* maxLength = nullptr) {
  // Only the first `length` bytes are copied; the capacity is reported separately and may be
  // larger.
  const winsim::VideoFrame frame = winsim::FrameSource(subtype, width, height).Frame(counter);
  if (maxLength != nullptr) *maxLength = static_cast<DWORD>(frame.maxLength);
  return std::vector<uint8_t>(frame.bytes.get(), frame.bytes.get() + frame.length);
}

struct GoldenRow {
  const char* name;
  const GUID* subtype;
  std::vector<uint8_t> bytes;  // 4x2 colour bars (white, cyan, magenta, blue) with counter 1
};

void PrintTo(const GoldenRow& row, std::ostream* out) { *out << row.name; }

class GoldenFrame : public testing::TestWithParam<GoldenRow> {};

TEST_P(GoldenFrame, IsTheBarsWithTheCounterInFront) {
  DWORD maxLength = 0;
  // In a 4x2 frame the counter fills the first eight bytes: the whole first row in YUY2 and UYVY,
  // or the whole Y plane in NV12, so only the rest shows the bars.
  EXPECT_EQ(FrameBytes(*GetParam().subtype, 4, 2, 1, &maxLength), GetParam().bytes);
  // For these raw formats the capacity equals the data length exactly.
  EXPECT_EQ(maxLength, GetParam().bytes.size());
}

// BT.601 studio range: white Y EB U 80 V 80, cyan Y A9, magenta Y 6B U CA V DE, blue Y 29.
INSTANTIATE_TEST_SUITE_P(
    Formats, GoldenFrame,
    testing::Values(GoldenRow{"YUY2",
                              &MFVideoFormat_YUY2,
                              {1, 0, 0, 0, 0, 0, 0, 0, 0xEB, 0x80, 0xA9, 0x80, 0x6B, 0xCA, 0x29, 0xDE}},
                    GoldenRow{"UYVY",
                              &MFVideoFormat_UYVY,
                              {1, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xEB, 0x80, 0xA9, 0xCA, 0x6B, 0xDE, 0x29}},
                    GoldenRow{"NV12", &MFVideoFormat_NV12, {1, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0xCA, 0xDE}}));

TEST(JpegFrame, IsAJpegFileWithTheCounterInACommentAndDecodesToTheBars) {
  DWORD maxLength = 0;
  const std::vector<uint8_t> file = FrameBytes(MFVideoFormat_MJPG, 64, 48, 0x0102030405060708ull, &maxLength);
  ASSERT_GT(file.size(), 14u);
  // After the start-of-image marker comes a comment segment of length 0x000A (its two length bytes
  // plus eight) that holds the counter, least significant byte first.
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 14),
            std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0A, 8, 7, 6, 5, 4, 3, 2, 1}));
  // The JPEG buffer has room beyond the encoded file.
  EXPECT_GT(maxLength, file.size());

  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  ASSERT_EQ(tjDecompressHeader3(decoder, file.data(), file.size(), &width, &height, &subsampling, &colorspace), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  std::vector<uint8_t> rgb(64 * 48 * 3);
  ASSERT_EQ(tjDecompress2(decoder, file.data(), file.size(), rgb.data(), 64, 0, 48, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  const auto pixel = [&](int x, int y) { return &rgb[(y * 64 + x) * 3]; };
  // At 64 pixels wide each of the four bars is 16 wide, so x=3 lies in white and x=51 in blue, on
  // a middle row; the loose bounds allow for JPEG loss.
  const uint8_t* white = pixel(3, 24);
  const uint8_t* blue = pixel(51, 24);
  EXPECT_GT(white[0], 230);
  EXPECT_GT(white[1], 230);
  EXPECT_GT(white[2], 230);
  EXPECT_LT(blue[0], 30);
  EXPECT_LT(blue[1], 30);
  EXPECT_GT(blue[2], 220);
}

struct LengthRow {
  const char* name;
  const GUID* subtype;
  std::size_t length;  // of a 640x480 frame
};

void PrintTo(const LengthRow& row, std::ostream* out) { *out << row.name; }

class FrameLength : public testing::TestWithParam<LengthRow> {};

TEST_P(FrameLength, FollowsTheSubtype) {
  EXPECT_EQ(FrameBytes(*GetParam().subtype, 640, 480, 7).size(), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameLength,
                         testing::Values(LengthRow{"YUY2", &MFVideoFormat_YUY2, 640 * 480 * 2},
                                         LengthRow{"UYVY", &MFVideoFormat_UYVY, 640 * 480 * 2},
                                         LengthRow{"NV12", &MFVideoFormat_NV12, 640 * 480 * 3 / 2},
                                         LengthRow{"RGB24", &MFVideoFormat_RGB24, 640 * 480 * 2}));

// What a stream's reader did before asking for the next frame: took it, or dropped the queue (a flush).
struct StreamStep {
  int atMs;
  bool drop = false;
};

struct CaptureRow {
  const char* name;
  int intervalMs;
  std::vector<StreamStep> steps;
  int nowMs;
  uint64_t number;  // of the next frame then
  int timeMs;       // its capture time
};

void PrintTo(const CaptureRow& row, std::ostream* out) { *out << row.name; }

class Capture : public testing::TestWithParam<CaptureRow> {};

TEST_P(Capture, IsTheOldestQueuedFrameOrTheNextToCome) {
  using Clock = winsim::VideoStream::Clock;
  const CaptureRow& row = GetParam();
  const Clock::time_point start{};
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  // Frames arrive every interval after the start and the stream keeps three, per the cases below.
  // For example, after frame 1 is taken at 10 and nothing is read until 65, frames 2 to 6 have
  // come and only 4, 5 and 6 remain, so the next is 4 at 40.
  winsim::VideoStream stream(start, std::chrono::milliseconds(row.intervalMs));
  for (const StreamStep& step : row.steps) {
    if (step.drop) {
      stream.Drop(at(step.atMs));
    } else {
      // Take consumes exactly the capture that Next handed back.
      stream.Take(stream.Next(at(step.atMs)));
    }
  }
  // With nothing queued, Next returns the frame still to come: after a drop at 35 that is 4 at 40.
  // With a zero interval every frame comes at time 0.
  const winsim::VideoStream::Capture next = stream.Next(at(row.nowMs));
  EXPECT_EQ(next.number, row.number);
  EXPECT_EQ(next.time, at(row.timeMs));
}

// Frames every 10 ms, three kept.
INSTANTIATE_TEST_SUITE_P(Stream, Capture,
                         testing::Values(CaptureRow{"FirstComesOneIntervalAfterTheStart", 10, {}, 0, 1, 10},
                                         CaptureRow{"NextIsAwaitedWhenNoneIsQueued", 10, {{10}}, 15, 2, 20},
                                         CaptureRow{"QueuedFrameIsTheOldestNotTaken", 10, {{10}}, 35, 2, 20},
                                         CaptureRow{"FramesBeyondTheDepthAreDropped", 10, {{10}}, 65, 4, 40},
                                         CaptureRow{"UnreadStreamKeepsItsLastFrames", 10, {}, 50, 3, 30},
                                         CaptureRow{
                                             "TakingAQueuedFrameLeavesTheLaterOnes", 10, {{10}, {65}}, 65, 5, 50},
                                         CaptureRow{"DropEmptiesTheQueue", 10, {{10}, {35, true}}, 36, 4, 40},
                                         CaptureRow{"ZeroIntervalHasEveryFrameAtOnce", 0, {{0}, {0}}, 0, 3, 0}),
                         [](const testing::TestParamInfo<CaptureRow>& info) { return info.param.name; });

winsim::ComRef<IMFMediaBuffer> BufferHolding(std::vector<uint8_t> bytes) {
  IMFMediaBuffer* buffer = nullptr;
  // Four spare bytes let the check below see that a length past capacity is refused.
  EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()) + 4, &buffer), S_OK);
  BYTE* data = nullptr;
  // length starts at 99 so the check shows that Lock really wrote 0 for a new buffer.
  DWORD maxLength = 0, length = 99;
  EXPECT_EQ(buffer->Lock(&data, &maxLength, &length), S_OK);
  EXPECT_EQ(maxLength, bytes.size() + 4);
  EXPECT_EQ(length, 0u);
  std::copy(bytes.begin(), bytes.end(), data);
  buffer->Unlock();
  EXPECT_EQ(buffer->SetCurrentLength(maxLength + 1), E_INVALIDARG);
  EXPECT_EQ(buffer->SetCurrentLength(static_cast<DWORD>(bytes.size())), S_OK);
  // Adopt takes over the reference the creation call returned.
  return winsim::ComRef<IMFMediaBuffer>::Adopt(buffer);
}

TEST(MediaBuffer, CountsLocksAndRefusesAnUnlockWithoutOne) {
  IMFMediaBuffer* raw = nullptr;
  ASSERT_EQ(MFCreateMemoryBuffer(8, &raw), S_OK);
  const auto buffer = winsim::ComRef<IMFMediaBuffer>::Adopt(raw);
  EXPECT_EQ(buffer->Unlock(), MF_E_INVALIDREQUEST);
  BYTE* first = nullptr;
  BYTE* second = nullptr;
  ASSERT_EQ(buffer->Lock(&first, nullptr, nullptr), S_OK);
  // Locks nest: both give the same pointer, and two Unlocks are needed before another is refused.
  ASSERT_EQ(buffer->Lock(&second, nullptr, nullptr), S_OK);
  EXPECT_EQ(second, first);
  EXPECT_EQ(buffer->Unlock(), S_OK);
  EXPECT_EQ(buffer->Unlock(), S_OK);
  EXPECT_EQ(buffer->Unlock(), MF_E_INVALIDREQUEST);
  EXPECT_EQ(buffer->Lock(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(buffer->Unlock(), MF_E_INVALIDREQUEST);  // a refused Lock is no lock
}

TEST(Sample, OneBufferIsItsOwnContiguousBufferAndSeveralAreJoinedInOrder) {
  IMFSample* raw = nullptr;
  ASSERT_EQ(MFCreateSample(&raw), S_OK);
  const auto sample = winsim::ComRef<IMFSample>::Adopt(raw);
  const winsim::ComRef<IMFMediaBuffer> first = BufferHolding({1, 2, 3});
  ASSERT_EQ(sample->AddBuffer(first.Get()), S_OK);
  IMFMediaBuffer* contiguous = nullptr;
  ASSERT_EQ(sample->ConvertToContiguousBuffer(&contiguous), S_OK);
  EXPECT_EQ(contiguous, first.Get());
  // The out pointer carries its own reference, here the same buffer as `first`, so it must be
  // released.
  contiguous->Release();

  // The temporary ComRef dies after this call, while the sample holds its own reference to the
  // buffer.
  ASSERT_EQ(sample->AddBuffer(BufferHolding({4, 5}).Get()), S_OK);
  DWORD count = 0, total = 0;
  EXPECT_EQ(sample->GetBufferCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sample->GetTotalLength(&total), S_OK);
  EXPECT_EQ(total, 5u);
  // Three bytes from the first buffer, then two from the second, in the order added.
  EXPECT_EQ(BytesOf(sample.Get()), std::vector<uint8_t>({1, 2, 3, 4, 5}));
}

}  // namespace
