// What every GMSL chip shares: byte registers at 16-bit addresses and its identifier at register 0x000D.
#pragma once

#include <cstdint>

#include "i2c/RegisterMapDevice.h"

namespace winsim {

// Thread-safe as its base.
class GmslChip : public RegisterMapDevice {
 public:
  static constexpr uint32_t kDeviceId = 0x000D;

 protected:
  explicit GmslChip(uint8_t id) : RegisterMapDevice(2, 0x10000, End::kWrap) {
    Poke(kDeviceId, id);
    SetHook(kDeviceId, ReadOnly());
  }
};

}  // namespace winsim
