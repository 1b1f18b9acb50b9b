// The image sensor behind the AP1302: its registers, chip identifier and fuse words.
#pragma once

#include <winsim/ModuleDescription.h>

#include "i2c/RegisterMapDevice.h"

namespace winsim {

// 2-byte big-endian registers at 2-byte addresses, plain storage except: 0x3000 the chip identifier and 0x31FE the
// customer identifier (read only);
// the eight fuse words from the fuse base on, which read as zeros until a fuse read-out starts (a write to 0x304A
// with bit 4 while 0x304C holds bit 8). Thread-safe as its base.
class ImageSensor final : public RegisterMapDevice {
 public:
  // Throws std::invalid_argument for contents past the last register.
  explicit ImageSensor(const SimImageSensor& description);

 private:
  void StoreIdentity(uint32_t reg, uint16_t value);  // a read-only word
  void HookFuses(const SimImageSensor& description);

  bool fusesRead_ = false;  // under the device's lock (hooks)
};

}  // namespace winsim
