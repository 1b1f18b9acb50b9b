// Media-type text over the stand-in's media types, the GUID names, and the format parsed back from the text.
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>
#include <mfapi.h>
#include <uuids.h>
#include <winsim/MediaTypeObject.h>
#include <winsim/World.h>

#include "platform/windows/MFGuidName.h"
#include "platform/windows/MediaTypeText.h"
#include "platform/windows/WideToUtf8.h"
#include "support/LogCapture.h"

namespace {

// Neither GUID is in the name table, so each prints as braced hexadecimal text, whether as a key
// or as a value.
const GUID kUnnamedKey = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const GUID kUnnamedValue = {0xFEDCBA98, 0x7654, 0x3210, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
// Prefix of every video row: the major type's name, then the major type again as the first
// attribute because it is set first.
const char* const kVideo = "MFMediaType_Video: MF_MT_MAJOR_TYPE=MFMediaType_Video, ";

// Table rows print as their names.
template <class Row>
requires requires(const Row& row) { row.name; }
// gtest finds PrintTo by argument lookup when it shows a failing row. The requires clause limits
// it to row types with a name member.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A media type of the stand-in, released at the end of the test.
class MediaType {
 public:
  // Starts from an empty type made by the platform call. The other constructor takes one built by
  // winsim from a description.
  MediaType() { MFCreateMediaType(&type_); }
  explicit MediaType(const winsim::SimMediaType& simulated) : type_(winsim::CreateMediaType(simulated)) {}
  MediaType(const MediaType&) = delete;
  MediaType& operator=(const MediaType&) = delete;
  // Drops the reference held since creation. Copying is deleted so this release happens once.
  ~MediaType() { type_->Release(); }
  // Gives the raw pointer, and the tests call type.operator->() to pass it as an argument.
  IMFMediaType* operator->() const { return type_; }
  // MediaTypeToString gives wide text, and converting it to UTF-8 lets rows compare against narrow
  // literals.
  std::string Text() const { return WideToUtf8(MediaTypeToString(type_)); }

 private:
  IMFMediaType* type_ = nullptr;
};

// ---- text form ----

struct TextRow {
  const char* name;
  // Sets attributes on an empty type, in the order the expected text lists them.
  std::function<void(IMFMediaType*)> build;
  std::string expected;
};

// Blob content is never printed, only <BLOB>.
const UINT8 kBlob[] = {1, 2};

// The text is the major type's name or Other, a colon, then each attribute as name=value followed
// by a comma and a blank.
const TextRow kTextRows[] = {
    {"NoAttributes", [](IMFMediaType*) {}, "Other: "},
    {"UnnamedMajorType", [](IMFMediaType* t) { t->SetGUID(MF_MT_MAJOR_TYPE, kUnnamedValue); },
     "Other: MF_MT_MAJOR_TYPE={FEDCBA98-7654-3210-FEDC-BA9876543210}, "},
    {"OnlyVideoMajorType", [](IMFMediaType* t) { t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video); }, kVideo},
    {"Uint32Unsigned",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // UINT32 values print unsigned, so 0xFFFFFFFF gives 4294967295.
       t->SetUINT32(MF_MT_DEFAULT_STRIDE, 0xFFFFFFFFu);
     },
     std::string(kVideo) + "MF_MT_DEFAULT_STRIDE=4294967295, "},
    {"FrameSize",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // Width sits in the upper 32 bits and height in the lower, so 1920<<32|1080 prints W:1920
       // H: 1080.
       t->SetUINT64(MF_MT_FRAME_SIZE, 1920ull << 32 | 1080);
     },
     std::string(kVideo) + "MF_MT_FRAME_SIZE=W:1920 H: 1080, "},
    {"FrameRate",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // The same packing reads as numerator/denominator, 30/1 here. The pixel aspect ratio uses a
       // colon instead.
       t->SetUINT64(MF_MT_FRAME_RATE, 30ull << 32 | 1);
     },
     std::string(kVideo) + "MF_MT_FRAME_RATE=30/1, "},
    {"AspectRatio",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, 1ull << 32 | 1);
     },
     std::string(kVideo) + "MF_MT_PIXEL_ASPECT_RATIO=1:1, "},
    {"OtherUint64",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // A UINT64 without a special form prints as one decimal number, here the largest 64-bit
       // value.
       t->SetUINT64(MF_MT_FRAME_RATE_RANGE_MAX, 0xFFFFFFFFFFFFFFFFull);
     },
     std::string(kVideo) + "MF_MT_FRAME_RATE_RANGE_MAX=18446744073709551615, "},
    {"Double",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // Doubles print with six decimal places, so -0.25 becomes -0.250000.
       t->SetDouble(MF_MT_AVG_BIT_ERROR_RATE, -0.25);
     },
     std::string(kVideo) + "MF_MT_AVG_BIT_ERROR_RATE=-0.250000, "},
    {"NamedGuid",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
     },
     std::string(kVideo) + "MF_MT_SUBTYPE=MFVideoFormat_NV12, "},
    {"UnnamedGuidAsKeyAndValue",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetGUID(kUnnamedKey, kUnnamedValue);
     },
     std::string(kVideo) + "{01234567-89AB-CDEF-0123-456789ABCDEF}={FEDCBA98-7654-3210-FEDC-BA9876543210}, "},
    {"String199Fits",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       // 199 characters print in full while 200 print as <Too Long>, so the limit lies between
       // them.
       t->SetString(MF_MT_USER_DATA, std::wstring(199, L'x').c_str());
     },
     std::string(kVideo) + "MF_MT_USER_DATA=" + std::string(199, 'x') + ", "},
    {"String200TooLong",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetString(MF_MT_USER_DATA, std::wstring(200, L'x').c_str());
     },
     std::string(kVideo) + "MF_MT_USER_DATA=<Too Long>, "},
    {"Blob",
     [](IMFMediaType* t) {
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetBlob(MF_MT_PALETTE, kBlob, sizeof kBlob);
     },
     std::string(kVideo) + "MF_MT_PALETTE=<BLOB>, "},
    {"Unknown",
     [](IMFMediaType* t) {
       IMFMediaType* wrapped = nullptr;
       MFCreateMediaType(&wrapped);
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
       t->SetUnknown(MF_MT_WRAPPED_TYPE, wrapped);
       // SetUnknown keeps its own reference, so the local one is released.
       wrapped->Release();
     },
     std::string(kVideo) + "MF_MT_WRAPPED_TYPE=<UNK>, "},
    {"AudioKeepsItsOrder",
     [](IMFMediaType* t) {
       // The major type is set last, yet it still names the text at its start, while the
       // attributes keep the order in which they were set.
       t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
       t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
       t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
     },
     "MFMediaType_Audio: MF_MT_AUDIO_NUM_CHANNELS=2, MF_MT_SUBTYPE=MFAudioFormat_PCM, "
     "MF_MT_MAJOR_TYPE=MFMediaType_Audio, "},
};

class MediaTypeText : public testing::TestWithParam<TextRow> {};

TEST_P(MediaTypeText, WritesMajorTypeThenEveryAttribute) {
  MediaType type;
  GetParam().build(type.operator->());
  EXPECT_EQ(type.Text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaTypeText, testing::ValuesIn(kTextRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A null type gives a fixed marker.
TEST(MediaTypeText, NullTypeIsMarked) { EXPECT_EQ(MediaTypeToString(nullptr), L"<NULL>"); }

TEST(MediaTypeText, CameraTypeReadsInFull) {
  // Stride 2560 is 1280 pixels at 2 bytes each, and the sample size is 2560 × 720 = 1843200. Each
  // frame-rate range value 257698037761 is 60<<32|1 printed as a plain UINT64.
  MediaType type(winsim::VideoMediaType(MFVideoFormat_YUY2, 1280, 720, 60, 1));
  EXPECT_EQ(type.Text(),
            "MFMediaType_Video: MF_MT_FRAME_RATE_RANGE_MAX=257698037761, MF_MT_MAJOR_TYPE=MFMediaType_Video, "
            "MF_MT_SUBTYPE=MFVideoFormat_YUY2, MF_MT_FRAME_SIZE=W:1280 H: 720, MF_MT_FRAME_RATE=60/1, "
            "MF_MT_FRAME_RATE_RANGE_MIN=257698037761, MF_MT_PIXEL_ASPECT_RATIO=1:1, MF_MT_INTERLACE_MODE=2, "
            "MF_MT_DEFAULT_STRIDE=2560, MF_MT_SAMPLE_SIZE=1843200, MF_MT_ALL_SAMPLES_INDEPENDENT=1, "
            "MF_MT_AM_FORMAT_TYPE={05589F80-C356-11CE-BF01-00AA0055595A}, ");
}

// ---- GUID names ----

struct NameRow {
  const GUID* guid;
  const char* expected;  // null: no name
};

class GuidName : public testing::TestWithParam<NameRow> {};

TEST_P(GuidName, IsTheConstantsOwnName) {
  // A null result means the GUID has no name.
  const wchar_t* name = GetMFGuidName(*GetParam().guid);
  if (GetParam().expected == nullptr) {
    EXPECT_EQ(name, nullptr);
  } else {
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(WideToUtf8(name), GetParam().expected);
  }
}

// The ends of each group of the table, the subtypes that share a FourCC pattern, and values without a name.
INSTANTIATE_TEST_SUITE_P(Table, GuidName,
                         testing::Values(NameRow{&MF_MT_MAJOR_TYPE, "MF_MT_MAJOR_TYPE"},
                                         NameRow{&MF_MT_ORIGINAL_WAVE_FORMAT_TAG, "MF_MT_ORIGINAL_WAVE_FORMAT_TAG"},
                                         NameRow{&MFMediaType_Audio, "MFMediaType_Audio"},
                                         NameRow{&MFMediaType_FileTransfer, "MFMediaType_FileTransfer"},
                                         NameRow{&MFVideoFormat_AI44, "MFVideoFormat_AI44"},
                                         NameRow{&MFVideoFormat_I420, "MFVideoFormat_I420"},
                                         NameRow{&MFVideoFormat_IYUV, "MFVideoFormat_IYUV"},
                                         NameRow{&MFVideoFormat_YVYU, "MFVideoFormat_YVYU"},
                                         NameRow{&MFAudioFormat_PCM, "MFAudioFormat_PCM"},
                                         NameRow{&MFAudioFormat_ADTS, "MFAudioFormat_ADTS"},
                                         NameRow{&FORMAT_VideoInfo, nullptr}, NameRow{&GUID_NULL, nullptr}));

// ---- parsing ----

struct Format {
  int width;
  int height;
  int framerate;
  int format;
  // Defaulted equality lets EXPECT_EQ compare whole formats.
  bool operator==(const Format&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Format& f) {
  return out << f.width << "x" << f.height << "@" << f.framerate << " format " << f.format;
}

// Every text here comes from one type, so mediatypeIdx is expected to stay 0. Only the four
// compared fields are kept.
Format Parsed(const std::wstring& text) {
  const ZkFormat parsed = ParseZrFormatInfo(text);
  EXPECT_EQ(parsed.mediatypeIdx, 0);
  return {parsed.width, parsed.height, parsed.framerate, parsed.format};
}

struct CameraTypeRow {
  const char* name;
  const GUID* subtype;
  uint32_t width;
  uint32_t height;
  uint32_t numerator;
  uint32_t denominator;
  Format expected;
};

class ParseCameraType : public testing::TestWithParam<CameraTypeRow> {};

TEST_P(ParseCameraType, ReadsSizeRateAndFormatFromItsText) {
  const CameraTypeRow& row = GetParam();
  const MediaType type(winsim::VideoMediaType(*row.subtype, row.width, row.height, row.numerator, row.denominator));
  EXPECT_EQ(Parsed(MediaTypeToString(type.operator->())), row.expected);
}

// Not in the name table, so its text is GUID form, and the parser gives format 0.
const GUID kHevc = {0x43564548, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Format codes are 1 for YUY2, 2 for UYVY, 3 for NV12, 4 for MJPG, and 0 for anything else, H264
// included. The rate is the numerator divided by the denominator, rounded down: 30000/1001 gives
// 29 and 15/2 gives 7. A zero denominator gives 0.
INSTANTIATE_TEST_SUITE_P(
    Types, ParseCameraType,
    testing::Values(CameraTypeRow{"Yuy2", &MFVideoFormat_YUY2, 1280, 720, 60, 1, {1280, 720, 60, 1}},
                    CameraTypeRow{"Uyvy", &MFVideoFormat_UYVY, 640, 480, 30, 1, {640, 480, 30, 2}},
                    CameraTypeRow{"Nv12", &MFVideoFormat_NV12, 3840, 2160, 15, 1, {3840, 2160, 15, 3}},
                    CameraTypeRow{"Mjpg", &MFVideoFormat_MJPG, 1920, 1080, 30, 1, {1920, 1080, 30, 4}},
                    CameraTypeRow{"H264", &MFVideoFormat_H264, 1920, 1080, 30, 1, {1920, 1080, 30, 0}},
                    CameraTypeRow{"SubtypeAsGuidText", &kHevc, 1920, 1080, 30, 1, {1920, 1080, 30, 0}},
                    CameraTypeRow{"Ntsc", &MFVideoFormat_YUY2, 720, 480, 30000, 1001, {720, 480, 29, 1}},
                    CameraTypeRow{"RoundsDown", &MFVideoFormat_YUY2, 160, 120, 15, 2, {160, 120, 7, 1}},
                    CameraTypeRow{"ZeroDenominator", &MFVideoFormat_YUY2, 160, 120, 30, 0, {160, 120, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseZrFormatInfo, FrameRateComesFromItsOwnNameNotTheRange) {
  // The range attributes end in /1 values as well, but only MF_MT_FRAME_RATE=25/1 counts. Reading
  // 120 or 5 instead would fail.
  EXPECT_EQ(Parsed(L"MFMediaType_Video: MF_MT_FRAME_RATE_RANGE_MAX=120/1, MF_MT_FRAME_RATE_RANGE_MIN=5/1, "
                   L"MF_MT_FRAME_SIZE=W:640 H: 480, MF_MT_FRAME_RATE=25/1, MF_MT_SUBTYPE=MFVideoFormat_NV12, "),
            (Format{640, 480, 25, 3}));
}

TEST(ParseZrFormatInfo, LogsTheThreeValuesAtTraceLevel) {
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  LogCapture capture;
  Parsed(L"MF_MT_SUBTYPE=MFVideoFormat_YUY2, MF_MT_FRAME_SIZE=W:1280 H: 720, MF_MT_FRAME_RATE=60/1, ");
  const std::vector<LogLine> lines = capture.Lines();
  // Exactly one trace line per value, in the order size, rate, subtype, each tagged
  // ParseZrFormatInfo with a line number.
  ASSERT_EQ(lines.size(), 3u);
  const char* const messages[] = {"MF_MT_FRAME_SIZE: W:1280 H: 720", "MF_MT_FRAME_RATE: 60/1",
                                  "MF_MT_SUBTYPE: MFVideoFormat_YUY2"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].level, ZK_LOG_LEVEL_TRACE);
    // The $ requires each message to end the line.
    EXPECT_TRUE(std::regex_search(lines[i].text,
                                  std::regex(std::string("\\[ParseZrFormatInfo\\]\\[\\d+\\] ") + messages[i] + "$")))
        << lines[i].text;
  }
}

struct UnreadableRow {
  const char* name;
  const wchar_t* text;
  bool outOfRange;  // else invalid argument
};

class ParseUnreadable : public testing::TestWithParam<UnreadableRow> {};

// The conversion exceptions leave ParseZrFormatInfo unchanged.
TEST_P(ParseUnreadable, ThrowsTheConversionError) {
  const std::wstring text = GetParam().text;
  if (GetParam().outOfRange) {
    EXPECT_THROW(ParseZrFormatInfo(text), std::out_of_range);
  } else {
    EXPECT_THROW(ParseZrFormatInfo(text), std::invalid_argument);
  }
}

// Non-digits, a missing denominator and a missing frame rate all give invalid_argument. 4294967296
// is 2^32, one past the 32-bit range, and gives out_of_range.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUnreadable,
    testing::Values(
        UnreadableRow{"WidthWithoutDigits", L"MF_MT_FRAME_SIZE=W:abc H: 480, MF_MT_FRAME_RATE=30/1, ", false},
        UnreadableRow{"DenominatorMissing", L"MF_MT_FRAME_SIZE=W:640 H: 480, MF_MT_FRAME_RATE=30, ", false},
        UnreadableRow{"NoFrameRate", L"MF_MT_FRAME_SIZE=W:640 H: 480, ", false},
        UnreadableRow{"HeightBeyond32Bits", L"MF_MT_FRAME_SIZE=W:640 H: 4294967296, MF_MT_FRAME_RATE=30/1, ", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- UTF-16 to UTF-8 ----

struct Utf8Row {
  const char* name;
  std::wstring text;  // one UTF-16 unit per element
  std::string utf8;
};

class WideToUtf8Conversion : public testing::TestWithParam<Utf8Row> {};

TEST_P(WideToUtf8Conversion, GivesValidUtf8) { EXPECT_EQ(WideToUtf8(GetParam().text), GetParam().utf8); }

// Rows cover the one-, two- and three-byte forms, the last unit below the surrogate range, the
// last of the first plane, and pairs at the lowest and highest supplementary code points. An
// unpaired surrogate becomes the same three-byte sequence without using up the next unit, so two
// highs then a low give one replacement and then a pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, WideToUtf8Conversion,
    testing::Values(
        Utf8Row{"Empty", L"", ""}, Utf8Row{"Ascii", L"Cam 1", "Cam 1"},
        Utf8Row{"TwoBytes", std::wstring{wchar_t(0xE9)}, "\xC3\xA9"},
        Utf8Row{"ThreeBytes", std::wstring{wchar_t(0x20AC)}, "\xE2\x82\xAC"},
        Utf8Row{"LastBeforeSurrogates", std::wstring{wchar_t(0xD7FF)}, "\xED\x9F\xBF"},
        Utf8Row{"LastOfThePlane", std::wstring{wchar_t(0xFFFF)}, "\xEF\xBF\xBF"},
        Utf8Row{"SurrogatePairIsOneCharacter", std::wstring{wchar_t(0xD83D), wchar_t(0xDCF7), L'!'},
                "\xF0\x9F\x93\xB7!"},
        Utf8Row{"FirstAboveThePlane", std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}, "\xF0\x90\x80\x80"},
        Utf8Row{"LastCodePoint", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
        Utf8Row{"LoneHighSurrogate", std::wstring{L'a', wchar_t(0xD83D), L'b'},
                "a\xEF\xBF\xBD"
                "b"},
        Utf8Row{"HighSurrogateAtTheEnd", std::wstring{wchar_t(0xD83D)}, "\xEF\xBF\xBD"},
        Utf8Row{"LoneLowSurrogate", std::wstring{wchar_t(0xDCF7), L'b'},
                "\xEF\xBF\xBD"
                "b"},
        Utf8Row{"TwoHighSurrogatesThenALow", std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDCF7)},
                "\xEF\xBF\xBD\xF0\x9F\x93\xB7"},
        Utf8Row{"LowBeforeHigh", std::wstring{wchar_t(0xDCF7), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
