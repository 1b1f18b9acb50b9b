// GUID constants written as their registry text, read at compile time.
#pragma once

#include <guiddef.h>

namespace winsim {

namespace guidliteral {

constexpr uint32_t Hex(const char* text, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = text[i];
    const uint32_t nibble = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : throw "not a hexadecimal digit";
    value = value << 4 | nibble;
  }
  return value;
}

}  // namespace guidliteral

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (no braces).
consteval GUID GuidFromText(const char (&text)[37]) {
  using guidliteral::Hex;
  GUID guid{Hex(text, 8), static_cast<uint16_t>(Hex(text + 9, 4)), static_cast<uint16_t>(Hex(text + 14, 4)), {}};
  guid.Data4[0] = static_cast<uint8_t>(Hex(text + 19, 2));
  guid.Data4[1] = static_cast<uint8_t>(Hex(text + 21, 2));
  for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<uint8_t>(Hex(text + 24 + 2 * i, 2));
  return guid;
}

// A media subtype: `data1` (a FourCC, a format number or a wave format tag) on {xxxxxxxx-0000-0010-8000-00AA00389B71}.
consteval GUID MediaSubtype(uint32_t data1) {
  GUID guid = GuidFromText("00000000-0000-0010-8000-00AA00389B71");
  guid.Data1 = data1;
  return guid;
}

consteval uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint8_t>(code[0]) | static_cast<uint8_t>(code[1]) << 8 | static_cast<uint8_t>(code[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

}  // namespace winsim
