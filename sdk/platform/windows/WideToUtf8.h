// UTF-16 to UTF-8, the one wide-text conversion of the Windows layer.
#pragma once

#include <string>

// A surrogate pair becomes one four-byte sequence; a surrogate without its partner becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);
