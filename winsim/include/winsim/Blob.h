// Bytes as devices store, send and answer them.
#pragma once

#include <cstdint>
#include <vector>

namespace winsim {

using Blob = std::vector<uint8_t>;

}  // namespace winsim
