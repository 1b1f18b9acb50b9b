// An I2C EEPROM that takes its write cycle after each write.
#pragma once

#include <atomic>
#include <chrono>

#include "MemoryDevice.h"

namespace winsim {

// A memory device whose write of data starts an internal write cycle (5 ms of device time) during which the EEPROM
// acknowledges nothing, as a host's acknowledge polling finds it. Thread-safe as its base.
class Eeprom final : public MemoryDevice {
 public:
  explicit Eeprom(const SimI2cDevice& description);

  I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

 private:
  using Clock = std::chrono::steady_clock;

  const std::size_t registerWidth_;
  std::atomic<Clock::rep> busyUntil_ = 0;
};

}  // namespace winsim
