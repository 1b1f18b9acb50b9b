// Text made safe for a channel string.
#pragma once

#include <string>
#include <string_view>

namespace zelkorsdk {

// `text` as valid UTF-8: valid sequences unchanged, every byte that does not begin one read as the Latin-1
// character of its code (0xFF becomes U+00FF).
std::string ValidUtf8(std::string_view text);

}  // namespace zelkorsdk
