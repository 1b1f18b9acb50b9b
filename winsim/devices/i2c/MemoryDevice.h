// A module device of plain byte registers holding the contents its description gives.
#pragma once

#include <winsim/ModuleDescription.h>

#include "RegisterMapDevice.h"

namespace winsim {

// The boot-data EEPROM, the microcontroller's memory and the image processor's register space behind a bridge, until
// their families give registers behaviour (derived devices hook them). Thread-safe as its base.
class MemoryDevice : public RegisterMapDevice {
 public:
  // Throws std::invalid_argument for a register width other than 1 or 2, a size beyond the width's addresses, or
  // contents past the last register.
  explicit MemoryDevice(const SimI2cDevice& description);
};

}  // namespace winsim
