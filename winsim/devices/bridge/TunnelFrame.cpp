// The I2C tunnel's request frame.
#include "TunnelFrame.h"

namespace winsim {

std::optional<TunnelFrame> TunnelFrame::Parse(std::span<const uint8_t> frame) {
  constexpr std::size_t kLongestHeader = 8;  // width 4
  // At least 8 bytes are required, even for headers shorter than width 4's.
  if (frame.size() < kLongestHeader) return std::nullopt;
  const uint8_t width = frame[1];
  if (width != 0 && width != 1 && width != 2 && width != 4) return std::nullopt;
  TunnelFrame parsed;
  parsed.address = frame[0] >> 1;
  parsed.read = (frame[0] & 1) != 0;
  const bool narrowRead = parsed.read && width == 0;
  // A width-2 write has its register in bytes 2–3, n in bytes 4–5, and data from byte 6. A width-0
  // read has n in bytes 3–4 and data from byte 4.
  const std::size_t lengthAt = narrowRead ? 3 : 2 + width;
  parsed.reg = frame.subspan(2, width);
  parsed.length = static_cast<uint16_t>(frame[lengthAt] << 8 | frame[lengthAt + 1]);
  parsed.dataOffset = narrowRead ? 4 : 4 + width;
  // A frame shorter than dataOffset plus n is refused.
  if (parsed.dataOffset + parsed.length > frame.size()) return std::nullopt;
  return parsed;
}

}  // namespace winsim
