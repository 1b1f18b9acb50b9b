// Stopping: accepted frames all reach the file, frames during the stop are refused, the queue's bound, shut-down,
// and frames handed in from several threads while recordings stop and start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <reelcap_plugin/ReelcapPluginCApi.h>

#include <atomic>
#include <thread>

#include <zelkorsdk.h>

#include "RecordingReader.h"
#include "ReelcapHost.h"
#include "TestPicture.h"

namespace reelcap_test {
namespace {

using ::testing::HasSubstr;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::vector<int> Counting(int n) {
  std::vector<int> values(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i;
  return values;
}

TEST(StopTest, EveryFrameAcceptedBeforeTheStopIsInTheFile) {
  ScratchFolder folder;
  const std::string path = folder.File("stop.avi");
  ReelcapHost host;
  ASSERT_EQ(host.Start(path, kWidth, kHeight, 10), 0);
  constexpr int kFrames = 40;
  for (int n = 0; n < kFrames; ++n) ASSERT_EQ(HandInPicture(n, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_EQ(ReadRecording(path).FrameNumbers(), Counting(kFrames));
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -2);
}

// A feeder hands in frames until the stop has returned: once the stop refuses one (-2), it refuses every later one,
// and every frame accepted before is in the file. A slow encoder may fill the queue first, which refuses with -3.
TEST(StopTest, FramesDuringTheStopAreRefusedAndAcceptedOnesKept) {
  ScratchFolder folder;
  const std::string path = folder.File("during.avi");
  ReelcapHost host;
  ASSERT_EQ(host.Start(path, kWidth, kHeight, 10), 0);
  const std::vector<uint8_t> bytes = FormatBytes(MakePicture(kWidth, kHeight, 5), ZK_IMAGE_FORMAT_NV12);
  std::atomic<bool> stopped{false};
  std::atomic<int> accepted{0};
  int refused = 0;     // by the stop
  int notRefused = 0;  // answers other than -2 after the stop's first refusal
  std::thread feeder([&] {
    while (!stopped || refused == 0) {
      const int result = HandIn(bytes, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12);
      if (refused > 0 && result != -2) ++notRefused;
      if (result == 0) {
        ++accepted;
      } else if (result == -2) {
        ++refused;
      } else {
        EXPECT_EQ(result, -3) << "only the queue's bound refuses otherwise";
      }
    }
  });
  while (accepted == 0) std::this_thread::yield();
  EXPECT_EQ(host.Stop(), 0);
  stopped = true;
  feeder.join();
  EXPECT_EQ(notRefused, 0);
  EXPECT_EQ(ReadRecording(path).pictures.size(), static_cast<size_t>(accepted.load()));
}

// Large frames into a large recording, faster than it encodes: the bound refuses some, none accepted is lost.
TEST(StopTest, TheQueueBoundRefusesFramesAndLosesNoAcceptedOne) {
  ScratchFolder folder;
  const std::string path = folder.File("bound.avi");
  ReelcapHost host;
  constexpr int kLarge = 1920;
  constexpr int kLargeHeight = 1080;
  ASSERT_EQ(host.Start(path, kLarge, kLargeHeight, 30), 0);
  const std::vector<uint8_t> bytes = FormatBytes(MakePicture(kLarge, kLargeHeight, 9), ZK_IMAGE_FORMAT_BGRA);
  ::testing::internal::CaptureStderr();
  int accepted = 0;
  int result = 0;
  while (accepted < 300 && (result = HandIn(bytes, kLarge, kLargeHeight, ZK_IMAGE_FORMAT_BGRA)) == 0) ++accepted;
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_EQ(result, -3);
  EXPECT_GE(accepted * bytes.size(), (size_t{256} << 20) - bytes.size()) << "refused only at the bound";
  EXPECT_THAT(err, HasSubstr("Frame queue full, frame refused\n"));
  EXPECT_EQ(ReadRecording(path).pictures.size(), static_cast<size_t>(accepted));
}

// A full disk: the start and the frames answer 0 while FFmpeg buffers the output; the stop reports the lost writes
// with -3 and FFmpeg's text, also without a frame (the trailer), and leaves the recorder idle for the next one.
TEST(StopTest, AnOutputThatCannotBeWrittenIsReportedByTheStop) {
  ScratchFolder folder;
  ReelcapHost host;
  for (const int frames : {0, 4}) {
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(host.Start("/dev/full", kWidth, kHeight, 10), 0);
    for (int n = 0; n < frames; ++n) ASSERT_EQ(HandInPicture(n, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
    EXPECT_EQ(host.Stop(), -3) << frames << " frames";
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(": No space left on device\n"));
    EXPECT_FALSE(host.IsRecording());
    EXPECT_EQ(host.Stop(), -2);

    const std::string path = folder.File("after" + std::to_string(frames) + ".avi");
    ASSERT_EQ(host.Start(path, kWidth, kHeight, 10), 0);
    ASSERT_EQ(HandInPicture(7, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
    ASSERT_EQ(host.Stop(), 0);
    EXPECT_EQ(ReadRecording(path).FrameNumbers(), std::vector<int>{7});
  }
}

struct BadBufferCase {
  const char* name;
  bool nullBuffer;
  int size;
};

class BadBufferTest : public ::testing::TestWithParam<BadBufferCase> {};

TEST_P(BadBufferTest, RefusedWithItsLineAfterTheIdleCheck) {
  const BadBufferCase c = GetParam();
  const uint8_t byte = 0;
  const uint8_t* buffer = c.nullBuffer ? nullptr : &byte;
  ScratchFolder folder;
  ReelcapHost host;
  EXPECT_EQ(addVideoFrameBuffer(buffer, c.size, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -2);
  ASSERT_EQ(host.Start(folder.File("bad.avi"), kWidth, kHeight, 10), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(addVideoFrameBuffer(buffer, c.size, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Invalid frame buffer or size: " + std::to_string(c.size) + "\n"));
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_TRUE(ReadRecording(folder.File("bad.avi")).pictures.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBufferTest,
                         ::testing::Values(BadBufferCase{"NegativeSize", false, -1},
                                           BadBufferCase{"NullBuffer", true, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopTest, ShutDownDuringARecordingLeavesACompleteFile) {
  ScratchFolder folder;
  const std::string path = folder.File("shutdown.avi");
  {
    ReelcapHost host;
    ASSERT_EQ(host.Start(path, kWidth, kHeight, 10), 0);
    for (int n = 0; n < 6; ++n) ASSERT_EQ(HandInPicture(n, kWidth, kHeight, ZK_IMAGE_FORMAT_UYVY), 0);
    host.App().Shutdown();
  }
  EXPECT_EQ(ReadRecording(path).FrameNumbers(), Counting(6));
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_UYVY), -5);
}

// Threads hand in frames while recordings stop and start, and the engine finally shuts down during one.
TEST(ConcurrencyTest, FramesFromThreadsAcrossRecordingsAreAllKept) {
  ScratchFolder folder;
  constexpr int kRecordings = 4;
  constexpr int kThreads = 3;
  std::atomic<int> accepted{0};
  std::atomic<bool> done{false};
  {
    ReelcapHost host;
    std::vector<std::thread> feeders;
    for (int t = 0; t < kThreads; ++t)
      feeders.emplace_back([&, t] {
        const std::vector<uint8_t> bytes = FormatBytes(MakePicture(160, 120, t), ZK_IMAGE_FORMAT_YUY2);
        while (!done) {
          const int result = HandIn(bytes, 160, 120, ZK_IMAGE_FORMAT_YUY2);
          if (result == 0) accepted++;
          std::this_thread::yield();
        }
      });
    for (int r = 0; r < kRecordings; ++r) {
      EXPECT_EQ(host.Start(folder.File("c" + std::to_string(r) + ".avi"), 160, 120, 30), 0);
      while (accepted < (r + 1) * 10) std::this_thread::yield();
      if (r + 1 < kRecordings) {
        EXPECT_EQ(host.Stop(), 0);
      }
    }
    host.App().Shutdown();
    done = true;
    for (std::thread& feeder : feeders) feeder.join();
  }
  size_t inFiles = 0;
  for (int r = 0; r < kRecordings; ++r)
    inFiles += ReadRecording(folder.File("c" + std::to_string(r) + ".avi")).pictures.size();
  EXPECT_EQ(inFiles, static_cast<size_t>(accepted.load()));
}

}  // namespace
}  // namespace reelcap_test
