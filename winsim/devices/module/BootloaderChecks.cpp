// The bootloaders' check values, bit by bit.
#include "BootloaderChecks.h"

namespace winsim {

// Each byte enters the low end, and eight right shifts follow, XORing 0xEDB88320 when a 1 drops
// out. Passing a result back as crc continues the sum over more bytes.
uint32_t PacketCrc32(std::span<const uint8_t> bytes, uint32_t crc) {
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Each byte enters the top, and eight left shifts follow, XORing 0x1021 when bit 15 leaves. The
// cast drops whatever moves past 16 bits.
uint16_t FrameCrc16(std::span<const uint8_t> bytes, uint16_t crc) {
  for (const uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

}  // namespace winsim
