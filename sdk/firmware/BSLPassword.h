// The module bootloader's password, a setting of ZkBSLMode.yaml.
#pragma once

#include <array>
#include <cstdint>

#include "LogSite.h"

using BSLPassword = std::array<uint8_t, 32>;

// Key "bslPassword" (64 hexadecimal digits) of the first ZkBSLMode.yaml the configuration search finds, read afresh
// on each call; 32 bytes of 0xFF when there is no key, after an info line when there is no file (it is optional), and
// after one error line (at `site`, naming the file and the key, never the value) when the file or the value is
// malformed.
BSLPassword ReadBSLPassword(LogSite site);
