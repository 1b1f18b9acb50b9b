// UTF-16 and multi-byte conversion: exact bytes both ways and the sizing calls.
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct ConversionCase {
  const char* name;
  // Compared unit by unit, so a pair of surrogate units counts as two.
  std::wstring wide;  // UTF-16 units
  // The expected multi-byte form, which both CP_UTF8 and CP_ACP must produce.
  std::string bytes;
};

// A first call with no output buffer returns the needed byte count; the explicit length excludes
// the terminator, so the string holds exactly the converted bytes.
std::string ToMultiByte(UINT codePage, const std::wstring& wide) {
  const int size =
      WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  // The second call must fill exactly the size the first reported.
  EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                                nullptr),
            size);
  return bytes;
}

std::wstring ToWide(const std::string& bytes) {
  // Same two-call pattern in the other direction, with no terminator counted.
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), static_cast<int>(bytes.size()), wide.data(), size), size);
  return wide;
}

std::string RowName(const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

class BothWays : public testing::TestWithParam<ConversionCase> {};

TEST_P(BothWays, ConvertsExactly) {
  EXPECT_EQ(ToMultiByte(CP_UTF8, GetParam().wide), GetParam().bytes);
  // Expecting the same bytes from CP_ACP shows the ANSI code page answers as UTF-8 here.
  EXPECT_EQ(ToMultiByte(CP_ACP, GetParam().wide), GetParam().bytes);
  EXPECT_EQ(ToWide(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Text, BothWays,
                         testing::Values(ConversionCase{"Ascii", L"HCD0", "HCD0"},
                                         ConversionCase{"TwoBytes", L"\x00E9", "\xC3\xA9"},
                                         ConversionCase{"ThreeBytes", L"\x20AC", "\xE2\x82\xAC"},
                                         ConversionCase{"SurrogatePair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
                                                        "\xF0\x9F\x98\x80"}),
                         RowName);

class ToUtf8Replacing : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToUtf8Replacing, GivesReplacementCharacters) {
  EXPECT_EQ(ToMultiByte(CP_UTF8, GetParam().wide), GetParam().bytes);
}

// A lone surrogate becomes one replacement sequence, and the unit after it, 'A', is still
// converted.
INSTANTIATE_TEST_SUITE_P(Text, ToUtf8Replacing,
                         testing::Values(ConversionCase{"LoneHighSurrogate", std::wstring{wchar_t(0xD800), L'A'},
                                                        "\xEF\xBF\xBD"
                                                        "A"},
                                         ConversionCase{"LoneLowSurrogate", std::wstring{wchar_t(0xDC00)},
                                                        "\xEF\xBF\xBD"}),
                         RowName);

class ToUtf16Replacing : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToUtf16Replacing, GivesReplacementCharacters) { EXPECT_EQ(ToWide(GetParam().bytes), GetParam().wide); }

// Each invalid, truncated, overlong or surrogate-encoding byte run becomes a single U+FFFD, and
// any following valid byte is kept.
INSTANTIATE_TEST_SUITE_P(Text, ToUtf16Replacing,
                         testing::Values(ConversionCase{"InvalidByte",
                                                        L"\xFFFD"
                                                        L"A",
                                                        "\xFF"
                                                        "A"},
                                         ConversionCase{"TruncatedSequence",
                                                        L"\xFFFD"
                                                        L"A",
                                                        "\xE2\x82"
                                                        "A"},
                                         ConversionCase{"Overlong", L"\xFFFD", "\xE0\x80\x80"},
                                         ConversionCase{"EncodedSurrogate", L"\xFFFD", "\xED\xA0\x80"}),
                         RowName);

// With length -1 the terminator is converted and counted: two bytes, one for 'z' and one for the
// terminator make 4, and "ab" gives 3 wide units.
TEST(Text, WholeTextSizeCountsTheTerminator) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\x00E9z", -1, nullptr, 0, nullptr, nullptr), 4);
  char out[4];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\x00E9z", -1, out, sizeof out, nullptr, nullptr), 4);
  // Building the string from out relies on the terminator the call wrote into the fourth byte.
  EXPECT_EQ(std::string(out), "\xC3\xA9z");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
}

struct RefusalCase {
  const char* name;
  UINT codePage;
  const wchar_t* text;
  int length;
  // 0 makes a sizing call with a null output pointer.
  int outSize;
  DWORD error;
};

class WideRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(WideRefusal, GivesZeroAndTheError) {
  // BufferTooSmall offers 2 bytes while "abc" with its terminator needs 4.
  char out[2];
  const RefusalCase& row = GetParam();
  EXPECT_EQ(WideCharToMultiByte(row.codePage, 0, row.text, row.length, row.outSize == 0 ? nullptr : out, row.outSize,
                                nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), row.error);
}

// Code page 1252 is refused like empty or null input, with ERROR_INVALID_PARAMETER and zero.
INSTANTIATE_TEST_SUITE_P(Text, WideRefusal,
                         testing::Values(RefusalCase{"BufferTooSmall", CP_ACP, L"abc", -1, 2,
                                                     ERROR_INSUFFICIENT_BUFFER},
                                         RefusalCase{"EmptyInput", CP_ACP, L"abc", 0, 0, ERROR_INVALID_PARAMETER},
                                         RefusalCase{"NullInput", CP_ACP, nullptr, -1, 0, ERROR_INVALID_PARAMETER},
                                         RefusalCase{"OtherCodePage", 1252, L"abc", -1, 0, ERROR_INVALID_PARAMETER}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
