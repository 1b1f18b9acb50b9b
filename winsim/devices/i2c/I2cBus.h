// One I2C bus: the devices on it by 7-bit address, and the transactions the host sends them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "I2cDevice.h"

namespace winsim {

// Thread-safe. The bus's lock guards only its table of addresses: a transaction runs outside it, under the device's
// own lock, so a device that hangs holds up no other device of the bus.
class I2cBus {
 public:
  static constexpr uint8_t kFirstAddress = 0x08;  // 0x00-0x07 and 0x78-0x7F are reserved by the bus
  static constexpr uint8_t kLastAddress = 0x77;

  // Throws std::invalid_argument for a reserved address, an address already taken, or no device.
  void Attach(uint8_t address, std::shared_ptr<I2cDevice> device);
  // Throws std::invalid_argument when no device sits at `address`.
  void Detach(uint8_t address);
  std::shared_ptr<I2cDevice> Find(uint8_t address) const;

  I2cResult Write(uint8_t address, std::span<const uint8_t> data);
  I2cResult Read(uint8_t address, std::span<uint8_t> data);
  // A write, then a read after a repeated start: one transaction, so no other transaction comes between.
  I2cResult WriteRead(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read);

 private:
  mutable std::mutex mutex_;
  std::map<uint8_t, std::shared_ptr<I2cDevice>> devices_;
};

}  // namespace winsim
