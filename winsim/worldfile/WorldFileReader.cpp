// Reading a world file's JSON nodes.
#include "WorldFileReader.h"

#include <cstdio>

#include <windows.h>

namespace winsim {

bool ParseGuid(const std::string& text, GUID& guid) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int consumed = 0;
  // Each field has only a maximum width, and %n stays 0 unless the closing brace matched.
  const int fields = std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1],
                                 &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &consumed);
  // Requiring exactly 38 characters rejects short fields: "{1-2-3-0405-060708090A0B}" scans all 11
  // fields but is too short, so it fails.
  if (fields != 11 || consumed != static_cast<int>(text.size()) || text.size() != 38) return false;
  guid = {d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

std::wstring WorldFileReader::WideString() const {
  const std::string text = String();
  // Empty text returns early, so a zero length never reaches the conversion calls.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call, with no output buffer, only measures the UTF-16 length; the second fills the
  // string.
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

}  // namespace winsim
