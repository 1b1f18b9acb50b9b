// Recordings read back with libavformat and libavcodec: per encoder and format, levels, bit rates, set-up failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <reelcap_plugin/ReelcapPluginCApi.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>

#include <zelkorsdk.h>

#include "RecordingReader.h"
#include "ReelcapHost.h"
#include "TestPicture.h"

namespace reelcap_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Frames at another size are scaled to this, and the reader checks the stream's width and height
// against it.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// With one key packet per second, this is also the longest key interval allowed.
constexpr int kFps = 5;
// Coding and colour conversion leave the luma well above this.
constexpr double kMinPsnr = 35.0;

// Returns 0 to n-1, the timestamps expected when every frame is written.
std::vector<int64_t> Counting(size_t n) {
  std::vector<int64_t> values(n);
  std::iota(values.begin(), values.end(), 0);
  return values;
}

// The same counting as int, for comparing with the frame numbers read from the pictures.
std::vector<int> CountingInts(size_t n) {
  std::vector<int> values(n);
  std::iota(values.begin(), values.end(), 0);
  return values;
}

// The preference goes to setVideoEncodingPreference; codec is libavcodec's name for the stream and
// tag its FourCC as the reader prints it.
struct EncoderCase {
  int preference;
  const char* codec;
  const char* tag;
};
constexpr EncoderCase kFfv1{0, "ffv1", "FFV1"};
constexpr EncoderCase kH264{1, "h264", "H264"};

// Each test runs one encoder with one input format.
class FormatRecordingTest : public ::testing::TestWithParam<std::tuple<EncoderCase, int>> {};

TEST_P(FormatRecordingTest, EveryFrameReadsBackInOrder) {
  const auto [encoder, format] = GetParam();
  ScratchFolder folder;
  const std::string path = folder.File("format.avi");
  // The preference is set before the host starts the recording, so that start uses it.
  setVideoEncodingPreference(encoder.preference);
  ReelcapHost host;
  ASSERT_EQ(host.Start(path, kWidth, kHeight, kFps), 0);
  // Seven frames at 5 per second: key packets are expected at 0 and 5, so the check below sees a
  // full interval of 5 followed by a shorter one.
  constexpr int kFrames = kFps + 2;  // two key intervals begin
  for (int n = 0; n < kFrames; ++n) ASSERT_EQ(HandInPicture(n, kWidth, kHeight, format), 0);
  ASSERT_EQ(host.Stop(), 0);

  const Recording recording = ReadRecording(path);
  ASSERT_TRUE(recording.opened);
  EXPECT_EQ(recording.container, "avi");
  EXPECT_EQ(recording.codec, encoder.codec);
  EXPECT_EQ(recording.tag, encoder.tag);
  EXPECT_EQ(recording.width, kWidth);
  EXPECT_EQ(recording.height, kHeight);
  EXPECT_EQ(recording.timeBaseNum, 1);
  EXPECT_EQ(recording.timeBaseDen, kFps);
  // Timestamps 0 to 6 in the 1/5 time base: one tick per frame, none skipped or repeated.
  EXPECT_EQ(recording.packetPts, Counting(kFrames));
  // With keys at 0 and 5, the runs are 1 to 5 and then 1, 2, so the longest is 5.
  EXPECT_LE(recording.LongestKeyInterval(), kFps);
  // Decoding can only start at a key packet, so the first packet must be one.
  EXPECT_TRUE(recording.keyPackets.at(0));
  EXPECT_EQ(recording.FrameNumbers(), CountingInts(kFrames));
  if (encoder.preference == 0) {
    EXPECT_GT(recording.extradataSize, 0) << "FFV1 version 3 configuration record";
  } else {
    // 77 is the H.264 profile number for Main.
    EXPECT_EQ(recording.profile, 77) << "Main profile";
  }

  // For these YUV inputs the luma plane needs no colour conversion, and FFV1 is lossless, so FFV1
  // must return it exactly; other formats and H.264 only have to come close.
  const bool yuv = format == ZK_IMAGE_FORMAT_YUY2 || format == ZK_IMAGE_FORMAT_UYVY || format == ZK_IMAGE_FORMAT_NV12;
  for (const DecodedPicture& picture : recording.pictures) {
    // Timestamps equal frame numbers here (checked above), so the picture's timestamp rebuilds the
    // input it came from.
    const Picture input = MakePicture(kWidth, kHeight, static_cast<int>(picture.pts));
    if (encoder.preference == 0 && yuv)
      EXPECT_EQ(picture.luma, input.y) << "frame " << picture.pts;
    else
      EXPECT_GT(LumaPsnr(input, picture.luma.data(), picture.width), kMinPsnr) << "frame " << picture.pts;
  }
}

// The names are indexed by the format code, so their order must follow the codes; a case reads as,
// for example, FFV1_NV12.
std::string FormatCaseName(const ::testing::TestParamInfo<std::tuple<EncoderCase, int>>& info) {
  static const char* const kNames[] = {"None", "YUY2", "UYVY", "NV12", "MJPG", "BGRA", "BGRx", "BGR", "RGB16", "RGB"};
  return std::string(std::get<0>(info.param).tag) + "_" + kNames[std::get<1>(info.param)];
}

// Two encoders by nine formats, 18 cases.
INSTANTIATE_TEST_SUITE_P(
    EncodersAndFormats, FormatRecordingTest,
    ::testing::Combine(::testing::Values(kFfv1, kH264),
                       ::testing::Values(ZK_IMAGE_FORMAT_YUY2, ZK_IMAGE_FORMAT_UYVY, ZK_IMAGE_FORMAT_NV12,
                                         ZK_IMAGE_FORMAT_MJPG, ZK_IMAGE_FORMAT_BGRA, ZK_IMAGE_FORMAT_BGRX,
                                         ZK_IMAGE_FORMAT_BGR, ZK_IMAGE_FORMAT_RGB16, ZK_IMAGE_FORMAT_RGB)),
    FormatCaseName);

// The level is as libavcodec reports it for H.264: ten times the level, so 31 is 3.1.
struct LevelCase {
  int width;
  int height;
  int level;
};

class H264LevelTest : public ::testing::TestWithParam<LevelCase> {};

// Level 3.1 is asked; OpenH264 raises it when the picture size needs more.
TEST_P(H264LevelTest, MainProfileAtTheLevelTheSizeAllows) {
  const LevelCase c = GetParam();
  ScratchFolder folder;
  const std::string path = folder.File("level.avi");
  ReelcapHost host;
  // 30 frames per second together with the size sets the rate the level must carry.
  ASSERT_EQ(host.Start(path, c.width, c.height, 30), 0);
  ASSERT_EQ(HandInPicture(7, c.width, c.height, ZK_IMAGE_FORMAT_NV12), 0);
  ASSERT_EQ(host.Stop(), 0);
  const Recording recording = ReadRecording(path);
  EXPECT_EQ(recording.profile, 77);
  EXPECT_EQ(recording.level, c.level);
  EXPECT_EQ(recording.FrameNumbers(), std::vector<int>{7});
}

// 640 x 480 fits level 3.1; 1920 x 1080 needs 4.0.
INSTANTIATE_TEST_SUITE_P(Sizes, H264LevelTest, ::testing::Values(LevelCase{640, 480, 31}, LevelCase{1920, 1080, 40}));

// The height chooses the bit rate from a table; the cases test each height bound and the height
// one above it.
struct BitRateCase {
  int height;
  uint32_t bitRate;
};

class BitRateTest : public ::testing::TestWithParam<BitRateCase> {};

// The AVI main header's maximum rate is the stream's bit rate in bytes; a recording of no frame has header and
// trailer and no warning.
TEST_P(BitRateTest, TheTableRateByHeightIsInTheFile) {
  const BitRateCase c = GetParam();
  ScratchFolder folder;
  const std::string path = folder.File("rate.avi");
  ReelcapHost host;
  ::testing::internal::CaptureStderr();
  // The width stays 64 so that only the height selects the rate.
  ASSERT_EQ(host.Start(path, 64, c.height, 25), 0);
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("WARNING")));
  // For example, 2 500 000 bits per second gives 312 500 bytes per second.
  EXPECT_EQ(ReadAviMainHeader(path).maxBytesPerSec, c.bitRate / 8);
  // 25 frames per second gives 1 000 000 / 25 = 40 000 microseconds per frame.
  EXPECT_EQ(ReadAviMainHeader(path).microSecPerFrame, 40000u);
  const Recording recording = ReadRecording(path);
  EXPECT_TRUE(recording.opened);
  // A start and a stop with no frame still produce a file that opens, with no packets.
  EXPECT_TRUE(recording.packetPts.empty());
}

// Bounds are 480, 720, 1200, 2300 and 2700; each is tested at the value, which keeps the lower
// rate, and one above it, which gets the next.
INSTANTIATE_TEST_SUITE_P(Boundaries, BitRateTest,
                         ::testing::Values(BitRateCase{480, 2'500'000}, BitRateCase{481, 4'000'000},
                                           BitRateCase{720, 4'000'000}, BitRateCase{721, 8'000'000},
                                           BitRateCase{1200, 8'000'000}, BitRateCase{1201, 15'000'000},
                                           BitRateCase{2300, 15'000'000}, BitRateCase{2301, 20'000'000},
                                           BitRateCase{2700, 20'000'000}, BitRateCase{2701, 30'000'000}));

// A listening socket on the loopback: a set-up must never connect to it.
class Listener {
 public:
  // The socket is non-blocking, so accept in Connected returns at once when nothing is pending.
  Listener() : fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    // The zeroed address leaves port 0, so bind lets the system pick a free port, which
    // getsockname reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  // Takes and closes one pending connection; true means something connected since listen.
  bool Connected() const {
    const int peer = accept(fd, nullptr, nullptr);
    if (peer >= 0) close(peer);
    return peer >= 0;
  }
  int Port() const { return port; }

 private:
  int fd;
  int port = 0;
};

struct SetUpFailureCase {
  const char* name;
  int preference;
  // Builds the output path from the case's folder or listener, so the TCP case can aim at this
  // test's port.
  std::string (*path)(const ScratchFolder& folder, const Listener& listener);
  int fps;
  const char* line;
};

class SetUpFailureTest : public ::testing::TestWithParam<SetUpFailureCase> {};

// The failure's line and -5; nothing written, nothing started; the next recording works.
TEST_P(SetUpFailureTest, FailsWithItsLineThenTheNextRecordingWorks) {
  const SetUpFailureCase c = GetParam();
  ScratchFolder folder;
  Listener listener;
  setVideoEncodingPreference(c.preference);
  ReelcapHost host;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // -5 is the start's answer for every set-up failure listed below.
  EXPECT_EQ(host.Start(c.path(folder, listener), kWidth, kHeight, c.fps), -5);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(std::string(c.line) + "\n"));
  EXPECT_THAT(out, HasSubstr("[Reelcap] Failed to initialize FFmpeg: -5\n"));
  // An AVI file starts with "RIFF", so this shows nothing was written to standard output, as the
  // pipe case would do.
  EXPECT_THAT(out, Not(HasSubstr("RIFF")));
  // No cleanup line shows the failed start left nothing running to clean up.
  EXPECT_THAT(out + err, Not(HasSubstr("[Reelcap] Starting FFmpeg cleanup")));
  EXPECT_FALSE(listener.Connected());
  EXPECT_FALSE(host.IsRecording());
  // -2 is the answer when no recording is running.
  EXPECT_EQ(HandInPicture(0, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), -2);

  // The same host must start again after the failure, proving the failed set-up left the recorder
  // idle.
  const std::string good = folder.File("good.avi");
  ASSERT_EQ(host.Start(good, kWidth, kHeight, kFps), 0);
  ASSERT_EQ(HandInPicture(3, kWidth, kHeight, ZK_IMAGE_FORMAT_NV12), 0);
  ASSERT_EQ(host.Stop(), 0);
  EXPECT_EQ(ReadRecording(good).FrameNumbers(), std::vector<int>{3});
}

// The missing folder fails to open; frame rate 0 fails opening either codec; "pipe:1" and a tcp
// URL are refused as outputs, and the listener confirms no connection was made.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetUpFailureTest,
    ::testing::Values(
        SetUpFailureCase{"MissingFolder", 1, [](const ScratchFolder& f, const Listener&) { return f.File("no/x.avi"); },
                         kFps, "Failed to open output file: No such file or directory"},
        SetUpFailureCase{"Ffv1FpsZero", 0, [](const ScratchFolder& f, const Listener&) { return f.File("x.avi"); }, 0,
                         "Failed to open codec: Invalid argument"},
        SetUpFailureCase{"H264FpsZero", 1, [](const ScratchFolder& f, const Listener&) { return f.File("x.avi"); }, 0,
                         "Failed to open codec: Invalid argument"},
        SetUpFailureCase{"Pipe", 1, [](const ScratchFolder&, const Listener&) { return std::string("pipe:1"); }, kFps,
                         "Failed to open output file: Invalid argument"},
        SetUpFailureCase{"Tcp", 1,
                         [](const ScratchFolder&, const Listener& l) {
                           // Points at the live listener, so any connection attempt would be seen
                           // by Connected.
                           return "tcp://127.0.0.1:" + std::to_string(l.Port()) + "/x.avi";
                         },
                         kFps, "Failed to open output file: Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output is AVI whatever the path's extension; libavformat identifies the file by its
// contents.
TEST(RecordingFileTest, AnMp4PathStillGetsAvi) {
  ScratchFolder folder;
  const std::string path = folder.File("clip.mp4");
  ReelcapHost host;
  ASSERT_EQ(host.Start(path, kWidth, kHeight, kFps), 0);
  ASSERT_EQ(HandInPicture(1, kWidth, kHeight, ZK_IMAGE_FORMAT_YUY2), 0);
  ASSERT_EQ(host.Stop(), 0);
  const Recording recording = ReadRecording(path);
  EXPECT_EQ(recording.container, "avi");
  EXPECT_EQ(recording.FrameNumbers(), std::vector<int>{1});
}

}  // namespace
}  // namespace reelcap_test
