// The devices of an I2C bus by address and the transactions addressed to them.
#include "I2cBus.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace winsim {

namespace {

std::string AddressText(uint8_t address) {
  char text[8];
  // The buffer fits "0x", two hex digits and the terminator, since a uint8_t prints as at most two
  // hex digits.
  std::snprintf(text, sizeof text, "0x%02X", address);
  return text;
}

}  // namespace

void I2cBus::Attach(uint8_t address, std::shared_ptr<I2cDevice> device) {
  // The range and null checks run before the lock is taken. A duplicate address leaves the device
  // already there in place.
  if (address < kFirstAddress || address > kLastAddress) {
    throw std::invalid_argument("I2C address " + AddressText(address) + " is reserved: devices sit at 0x08-0x77");
  }
  if (!device) throw std::invalid_argument("no I2C device given for address " + AddressText(address));
  std::lock_guard lock(mutex_);
  if (!devices_.emplace(address, std::move(device)).second) {
    throw std::invalid_argument("I2C address " + AddressText(address) + " is already taken");
  }
}

void I2cBus::Detach(uint8_t address) {
  std::lock_guard lock(mutex_);
  if (devices_.erase(address) == 0) throw std::invalid_argument("no I2C device at " + AddressText(address));
}

std::shared_ptr<I2cDevice> I2cBus::Find(uint8_t address) const {
  std::lock_guard lock(mutex_);
  const auto found = devices_.find(address);
  // Returns a copy of the shared pointer, so a device detached during its transaction stays alive
  // until the transaction ends.
  return found == devices_.end() ? nullptr : found->second;
}

I2cResult I2cBus::Write(uint8_t address, std::span<const uint8_t> data) { return WriteRead(address, data, {}); }

I2cResult I2cBus::Read(uint8_t address, std::span<uint8_t> data) { return WriteRead(address, {}, data); }

I2cResult I2cBus::WriteRead(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read) {
  // Find takes and drops the bus lock, so Transfer runs under the device's lock only. An empty
  // address answers with an address NACK, nothing written or read, and `read` untouched.
  const std::shared_ptr<I2cDevice> device = Find(address);
  if (!device) return {I2cStatus::kAddressNack, 0, 0};
  return device->Transfer(write, read);
}

}  // namespace winsim
