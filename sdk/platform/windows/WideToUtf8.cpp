// UTF-16 to UTF-8 conversion.
#include "WideToUtf8.h"

#include <cstdint>

std::string WideToUtf8(const std::wstring& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const wchar_t unit : text) {
    const auto c = static_cast<uint32_t>(unit) & 0xFFFFu;
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}
