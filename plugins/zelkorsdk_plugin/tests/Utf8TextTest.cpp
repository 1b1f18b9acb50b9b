// The rule that makes any text valid UTF-8 for a channel string.
#include <string>

#include <gtest/gtest.h>

#include "Utf8Text.h"

namespace {

TEST(ValidUtf8, KeepsValidSequencesAndReadsOtherBytesAsLatin1) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // Each byte outside a valid sequence becomes the two-byte encoding of its Latin-1 code point. So
  // the truncated tail "\xE2\x82" turns into four bytes, while a valid sequence right after such a
  // byte is kept as it is.
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "SimCam 1", "SimCam 1"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7"},
      {"0xFF", "a\xFF", "a\xC3\xBF"},
      {"lone continuation", "\x80", "\xC2\x80"},
      {"truncated at the end", "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
      {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"encoded surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"valid after invalid", "\xE9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"embedded zero", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // `what` names the case in a failure message.
  for (const Case& c : cases) EXPECT_EQ(zelkorsdk::ValidUtf8(c.in), c.out) << c.what;
}

}  // namespace
