// A request frame of the bridge's I2C tunnel, read from the device's side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace winsim {

// Byte 0 is the 7-bit address shifted left with bit 0 set for a read; byte 1 the register width w (0, 1, 2 or 4);
// bytes 2 .. 1+w the register, most significant byte first; then the data length n in two bytes, most significant
// first; a write's data follows, and a read's reply carries its data at the same place. A read of width 0 is the one
// exception: byte 2 holds a register byte no device sees, n sits in bytes 3 and 4 and the data starts at byte 4.
struct TunnelFrame {
  uint8_t address = 0;
  bool read = false;
  std::span<const uint8_t> reg;  // the register bytes sent on the bus ahead of the data (none for width 0)
  uint16_t length = 0;           // n
  std::size_t dataOffset = 0;    // where a write's data is and a read's data goes

  // None when the width is not one the bridge knows or the data would pass the frame's end.
  static std::optional<TunnelFrame> Parse(std::span<const uint8_t> frame);
};

}  // namespace winsim
