// The CRC-32 that protects the FX20 combined image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZkFX20Internal {

extern const uint32_t kCrc32Table[256];

// Reflected, initial value 0xFFFFFFFF, final complement, over kCrc32Table; 0 for no data.
uint32_t Crc32(const uint8_t* data, std::size_t size);

}  // namespace ZkFX20Internal
