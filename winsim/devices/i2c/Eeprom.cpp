// An I2C EEPROM's write cycle.
#include "Eeprom.h"

#include <winsim/Clock.h>

namespace winsim {

namespace {

constexpr std::chrono::duration<double, std::milli> kWriteCycle{5};

}  // namespace

Eeprom::Eeprom(const SimI2cDevice& description)
    : MemoryDevice(description), registerWidth_(description.registerWidth) {}

I2cResult Eeprom::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  const auto now = Clock::now();
  // While the write cycle runs, every transfer is refused at the address byte, with nothing
  // written or read.
  if (now < Clock::time_point(Clock::duration(busyUntil_.load()))) return {I2cStatus::kAddressNack, 0, 0};
  const I2cResult result = MemoryDevice::Transfer(write, read);
  // Only a successful write alone that carries data past the register address starts the cycle. A
  // bare address write, or a write followed by a read, does not.
  if (read.empty() && write.size() > registerWidth_ && result.status == I2cStatus::kOk) {
    busyUntil_ = (now + DeviceTime(kWriteCycle)).time_since_epoch().count();
  }
  return result;
}

}  // namespace winsim
