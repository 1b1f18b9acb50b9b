// A transaction on a module's I2C bus as a fault plan sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace winsim {

// One transaction as a fault plan sees it; `write` is valid only while the plan looks at it.
struct I2cRequest {
  uint8_t address = 0;  // the 7-bit address it went to
  std::span<const uint8_t> write;
  uint32_t readLength = 0;

  // The register a register-map device takes from the write: its first `width` bytes, big-endian; none when the
  // write is shorter.
  std::optional<uint32_t> Register(uint8_t width) const;

  // Transactions to `address`.
  static std::function<bool(const I2cRequest&)> To(uint8_t address);
  // Transactions to `address` whose write starts with register `reg` of `width` bytes.
  static std::function<bool(const I2cRequest&)> ToRegister(uint8_t address, uint32_t reg, uint8_t width);
};

}  // namespace winsim
