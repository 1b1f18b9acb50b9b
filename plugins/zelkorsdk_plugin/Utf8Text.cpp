// Text made valid UTF-8: valid sequences kept, every other byte read as its Latin-1 character.
#include "Utf8Text.h"

#include <cstdint>

namespace zelkorsdk {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A lead byte's form: the bits that mark it, its sequence length and the smallest code point of that length.
struct Lead {
  unsigned char mask;
  unsigned char marker;
  size_t length;
  uint32_t lowest;
};
constexpr Lead kLeads[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when none begins there.
size_t ValidSequenceLength(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return 1;
  for (const Lead& lead : kLeads) {
    if ((first & lead.mask) != lead.marker) continue;
    if (text.size() < lead.length) return 0;
    uint32_t code = first & static_cast<unsigned char>(~lead.mask);
    for (size_t i = 1; i < lead.length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!IsContinuation(byte)) return 0;
      code = (code << 6) | (byte & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < lead.lowest || code > 0x10FFFF || surrogate ? 0 : lead.length;
  }
  return 0;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const size_t length = ValidSequenceLength(text);
    if (length > 0) {
      valid.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[0]);
    valid.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    valid.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    text.remove_prefix(1);
  }
  return valid;
}

}  // namespace zelkorsdk
