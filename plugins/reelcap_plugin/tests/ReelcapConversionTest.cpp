// Frame conversion inside a recording: scaling, JPEG sizes, refused codes and data, short frames, size changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelkorsdk.h>

#include "RecordingReader.h"
#include "ReelcapHost.h"
#include "TestPicture.h"

namespace reelcap_test {
namespace {

using ::testing::HasSubstr;

// The size each recording here is started with; the scaling, JPEG and size-change cases hand in
// pictures or field sizes that differ from it and still expect their frames to read back.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Chooses what Bytes returns: a drawn, numbered picture in the frame's format, 1000 bytes of 0x42,
// 100 bytes of 0x80, or a small JPEG whose header claims a far larger size.
enum class Content { kPicture, kNotJpeg, kShort, kHugeJpeg };

// One frame handed in: its format code, the picture's size, the size its fields claim, and what its bytes hold.
struct FrameInput {
  int format;
  int width;
  int height;
  Content content = Content::kPicture;
  int fieldWidth = 0;  // 0: the picture's own size
  int fieldHeight = 0;
};

// A JPEG whose frame header claims 65000 x 65000.
std::vector<uint8_t> HugeJpeg(int number) {
  // The real picture is only 64 x 64, so the JPEG data stays small while its header is made to
  // claim much more.
  std::vector<uint8_t> jpeg = FormatBytes(MakePicture(64, 64, number), ZK_IMAGE_FORMAT_MJPG);
  // Looks for the baseline frame header marker 0xff 0xc0; in that segment bytes 5-6 hold the
  // height and 7-8 the width, big-endian. The bound i + 8 < size keeps every write inside the
  // buffer.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = jpeg[i + 7] = 0xfd;
      jpeg[i + 6] = jpeg[i + 8] = 0xe8;
      break;
    }
  // If no marker is found, the JPEG comes back unchanged.
  return jpeg;
}

// The number is the frame's place in its case and is drawn into the picture, so the reader can
// tell which frames reached the file.
std::vector<uint8_t> Bytes(const FrameInput& frame, int number) {
  switch (frame.content) {
    case Content::kNotJpeg: return std::vector<uint8_t>(1000, 0x42);
    case Content::kHugeJpeg: return HugeJpeg(number);
    case Content::kShort: return std::vector<uint8_t>(100, 0x80);
    case Content::kPicture: break;
  }
  // An unsupported code carries a YUY2 picture.
  const bool known = frame.format >= ZK_IMAGE_FORMAT_YUY2 && frame.format <= ZK_IMAGE_FORMAT_RGB;
  return FormatBytes(MakePicture(frame.width, frame.height, number), known ? frame.format : ZK_IMAGE_FORMAT_YUY2);
}

// One case: its inputs, the numbers expected back from the file in order, and the texts that must
// each end a line on standard error.
struct ConversionCase {
  const char* name;
  std::vector<FrameInput> frames;
  std::vector<int> numbersInFile;  // frames are numbered by their place in `frames`
  std::vector<std::string> lines;  // on standard error
};

// gtest prints a parameter with this, so a failure shows the case's name instead of a dump of its
// fields.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// Every frame is accepted; the file holds the frames that converted, in order, with timestamps 0 to n-1.
TEST_P(ConversionTest, ConvertedFramesReadBackAndFailedOnesHaveTheirLines) {
  const ConversionCase& c = GetParam();
  ScratchFolder folder;
  const std::string path = folder.File("conversion.avi");
  ReelcapHost host;
  // The frame rate only sets the time base; here the timestamps are counted in frames.
  ASSERT_EQ(host.Start(path, kWidth, kHeight, 10), 0);
  ::testing::internal::CaptureStderr();
  for (size_t n = 0; n < c.frames.size(); ++n) {
    const FrameInput& frame = c.frames[n];
    // Every hand-in answers 0, even for frames that later fail conversion; failures show only as
    // lines on standard error and as gaps in the file.
    EXPECT_EQ(HandIn(Bytes(frame, static_cast<int>(n)), frame.fieldWidth ? frame.fieldWidth : frame.width,
                     frame.fieldHeight ? frame.fieldHeight : frame.height, frame.format),
              0);
  }
  ASSERT_EQ(host.Stop(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Appending "\n" makes each expected text match up to the end of a line, so the same message
  // with more text after it fails.
  for (const std::string& line : c.lines) EXPECT_THAT(err, HasSubstr(line + "\n"));

  const Recording recording = ReadRecording(path);
  EXPECT_EQ(recording.FrameNumbers(), c.numbersInFile);
  std::vector<int64_t> pts;
  // Timestamps count only the frames written, not their places in the input: in UnsupportedCodes
  // the frames numbered 0, 2 and 4 carry timestamps 0, 1 and 2.
  for (size_t i = 0; i < c.numbersInFile.size(); ++i) pts.push_back(static_cast<int64_t>(i));
  EXPECT_EQ(recording.packetPts, pts);
}

// A YUY2 frame at the recording size; failure cases put it after a bad frame to show the recording
// carries on.
const FrameInput kGood{ZK_IMAGE_FORMAT_YUY2, kWidth, kHeight};

// Worked numbers: the short BGRA frame needs 320 x 240 x 4 = 307200 bytes; the 33 x 17 NV12 frame
// needs 561 luma bytes plus 17 x 9 x 2 = 306 chroma bytes, odd sizes rounded up, 867 in all. Most
// failed frames log a reason and then an encode line whose code differs by failure; the short NV12
// case lists only its reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionTest,
    ::testing::Values(
        ConversionCase{
            "ScaledDownYuy2", {{ZK_IMAGE_FORMAT_YUY2, 640, 480}, {ZK_IMAGE_FORMAT_YUY2, 1280, 720}}, {0, 1}, {}},
        ConversionCase{
            "JpegLargerThanItsFields", {{ZK_IMAGE_FORMAT_MJPG, 1920, 1080, Content::kPicture, 640, 480}}, {0}, {}},
        ConversionCase{"UnsupportedCodes",
                       {kGood, {0, kWidth, kHeight}, kGood, {10, kWidth, kHeight}, kGood},
                       {0, 2, 4},
                       {"Unsupported input format: 0", "Unsupported input format: 10",
                        "Failed to convert frame to YUV420P", "Failed to encode frame, error: -4"}},
        ConversionCase{"NotAJpeg",
                       {kGood, {ZK_IMAGE_FORMAT_MJPG, kWidth, kHeight, Content::kNotJpeg}, kGood},
                       {0, 2},
                       {"TurboJPEG header decode failed: Not a JPEG file: starts with 0x42 0x42",
                        "Failed to encode frame, error: -3"}},
        ConversionCase{"JpegClaimingAHugeSize",
                       {{ZK_IMAGE_FORMAT_MJPG, 64, 64, Content::kHugeJpeg}, kGood},
                       {1},
                       {"Failed to allocate temp frame buffer: Invalid argument", "Failed to encode frame, error: -5"}},
        ConversionCase{"WidthZeroThenAGoodFrame",
                       {{ZK_IMAGE_FORMAT_YUY2, 0, kHeight}, kGood},
                       {1},
                       {"Failed to create scaling context", "Failed to encode frame, error: -5"}},
        ConversionCase{
            "ShortFrame",
            {kGood, {ZK_IMAGE_FORMAT_BGRA, kWidth, kHeight, Content::kShort}, kGood},
            {0, 2},
            {"Frame too short for its format: 100 bytes, 307200 needed", "Failed to encode frame, error: -3"}},
        ConversionCase{"ShortNv12Frame",
                       {{ZK_IMAGE_FORMAT_NV12, 33, 17, Content::kShort}, kGood},
                       {1},
                       {"Frame too short for its format: 100 bytes, 867 needed"}},
        ConversionCase{"SizeAndFormatChanges",
                       {kGood,
                        {ZK_IMAGE_FORMAT_NV12, 640, 480},
                        {ZK_IMAGE_FORMAT_BGRA, 160, 120},
                        kGood,
                        {ZK_IMAGE_FORMAT_MJPG, 640, 480},
                        {ZK_IMAGE_FORMAT_RGB16, 480, 360}},
                       {0, 1, 2, 3, 4, 5},
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelcap_test
