// A small register-map device for the tests of the I2C bus and its faults.
#pragma once

#include "i2c/RegisterMapDevice.h"

// An identity register that refuses writes, a status register cleared on read, a command register whose writes
// also raise their bits in the status, and plain storage elsewhere. Thread-safe as its base.
class TestRegisterDevice final : public winsim::RegisterMapDevice {
 public:
  static constexpr uint32_t kIdentity = 0x00;
  static constexpr uint32_t kStatus = 0x01;
  static constexpr uint32_t kCommand = 0x02;
  static constexpr uint8_t kIdentityValue = 0xA7;

  explicit TestRegisterDevice(uint8_t addressWidth = 1, uint32_t size = 16, End end = End::kWrap)
      : RegisterMapDevice(addressWidth, size, end) {
    Poke(kIdentity, kIdentityValue);
    SetHook(kIdentity, ReadOnly());
    SetHook(kStatus, ClearOnRead());
    SetHook(kCommand, {nullptr, [this](uint32_t reg, uint8_t value) {
                         Store(reg, value);
                         Store(kStatus, Stored(kStatus) | value);
                         return true;
                       }});
  }
};
