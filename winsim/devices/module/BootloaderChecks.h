// The check values of the module bootloaders' wires: protocol A's CRC-32 and protocol B's CRC-16.
#pragma once

#include <cstdint>
#include <span>

namespace winsim {

// Reflected 0xEDB88320 from 0xFFFFFFFF, without the final complement.
uint32_t PacketCrc32(std::span<const uint8_t> bytes, uint32_t crc = 0xFFFFFFFF);
// CRC-16/XMODEM: 0x1021 from 0, most significant bit first.
uint16_t FrameCrc16(std::span<const uint8_t> bytes, uint16_t crc = 0);

}  // namespace winsim
