// Which USB bridge a camera's product identifier names.
#pragma once

#include <cstdint>

// Whether `pid` is an FX20 bridge's, a camera's (0x9708) or the bridge's own in its programming mode (0x00E1); any
// other camera's bridge is an FX3.
constexpr bool IsFx20Bridge(uint16_t pid) { return pid == 0x00E1 || pid == 0x9708; }
