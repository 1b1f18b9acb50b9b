// An FX3 chip's entry of a world file.
#pragma once

#include <memory>

#include "usb/BusDevice.h"
#include "WorldFileReader.h"

namespace winsim {

// Kind "fx3": the identity members, "role" ("bootLoader" or "programmer"; its pid and names unless given),
// "eepromDeviceSize", "eepromDevices", "spiSize", "busyPolls" (a count, or null: busy for ever).
std::shared_ptr<BusDevice> ReadFx3Chip(const WorldFileReader& reader);

}  // namespace winsim
