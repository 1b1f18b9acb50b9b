// An FX20 in programming mode as an entry of a world file.
#pragma once

#include <memory>

#include "WorldFileReader.h"
#include "usb/BusDevice.h"

namespace winsim {

// Kind "fx20": the identity members (its pid, names, WinUSB binding and FX20 interface class unless given) and
// "fpgaFlashSize".
std::shared_ptr<BusDevice> ReadFx20Chip(const WorldFileReader& reader);

}  // namespace winsim
