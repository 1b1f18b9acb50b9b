// UTF-16 to UTF-8, the one wide-text conversion of the Windows layer.
#pragma once

#include <string>

// Each 16-bit unit is taken as one code point, so a surrogate pair becomes two three-byte sequences.
std::string WideToUtf8(const std::wstring& text);
