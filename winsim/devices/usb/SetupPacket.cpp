// The setup packet's wire form.
#include <winsim/UsbRequest.h>

namespace winsim {

std::array<uint8_t, 8> SetupPacket::Bytes() const {
  // Each 16-bit field goes low byte first: a value of 0x0102 is sent as 02 01.
  return {requestType,
          request,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8)};
}

SetupPacket SetupPacket::FromBytes(std::span<const uint8_t, 8> bytes) {
  // Rebuilds each 16-bit field low byte first, the reverse of Bytes, so FromBytes(p.Bytes()) gives
  // back p's fields.
  const auto word = [&](std::size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  return {bytes[0], bytes[1], word(2), word(4), word(6)};
}

}  // namespace winsim
