// UTF-16 to UTF-8 conversion.
#include "WideToUtf8.h"

#include <cstdint>

namespace {

// Written for any lone surrogate, high or low, so the output is always well-formed UTF-8.
constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks the shortest form by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// else four; the largest value a pair yields, 0x10FFFF, fits the four-byte form.
void AppendUtf8(std::string& utf8, uint32_t c) {
  if (c < 0x80) {
    utf8.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the low 16 bits count as a UTF-16 unit, whatever the width of wchar_t; past the end
    // `next` is 0, which is no low surrogate, so a trailing high surrogate becomes U+FFFD.
    const auto unit = static_cast<uint32_t>(text[i]) & 0xFFFFu;
    const uint32_t next = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) & 0xFFFFu : 0;
    if (IsHighSurrogate(unit) && IsLowSurrogate(next)) {
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
      AppendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(utf8, kReplacement);
    } else {
      AppendUtf8(utf8, unit);
    }
  }
  return utf8;
}
