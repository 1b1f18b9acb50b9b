// The FX3 USB bridge chip outside its camera firmware, as tests drive it: its boot loader and its flash programmer on
// the bus, its RAM, its bank of I2C EEPROMs and its SPI NOR flash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <winsim/Blob.h>
#include <winsim/UsbBus.h>

namespace winsim {

enum class Fx3Role {
  kBootLoader,  // answers 0xA0 (RAM write, read back, jump); stalls the programmer's requests
  kProgrammer,  // flash-programmer firmware running from RAM: 0xBA/0xBB EEPROM, 0xC4/0xC2 SPI, 0xB1; stalls 0xA0
};

struct SimFx3 {
  // Its identity in its first role; another role takes that role's pid and default names.
  UsbIdentity identity = BridgeChipIdentity();
  Fx3Role role = Fx3Role::kBootLoader;
  // The EEPROM bank: `eepromDevices` devices of `eepromDeviceSize` bytes chosen by the device select (wValue of
  // 0xBA/0xBB). Devices above 64 KB take select bit 2 as their upper half and bits 0-1 as the device; smaller ones
  // bits 0-2 as the device.
  uint32_t eepromDeviceSize = 0x20000;
  uint32_t eepromDevices = 2;
  uint32_t spiSize = 0x200000;            // SPI NOR flash, in 64 KB sectors
  std::optional<uint32_t> busyPolls = 3;  // status polls answering busy after an erase; none: busy for ever
};

// An FX3 chip in `role` on port `port` of controller 0 with that role's pid and default names, instance segment
// "5&<id>&0&<port>" and location path PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(<port>).
SimFx3 Fx3Chip(const std::string& id, Fx3Role role = Fx3Role::kBootLoader, int port = 3);
// Puts the chip on the bus (powered up in its first role), replacing a bus device of the same id.
void AttachFx3(const SimFx3& chip);

// The chip of id `id` (on the bus, left it, or waiting to arrive: the media keep what was written). Each throws
// std::invalid_argument when there is no FX3 chip of the id.
Fx3Role Fx3RoleOf(const std::string& id);
Blob Fx3Ram(const std::string& id, uint32_t address, std::size_t count);
// The EEPROM bank as the chip boots from it: its devices one after the other.
Blob Fx3Eeprom(const std::string& id, uint32_t offset, std::size_t count);
Blob Fx3SpiFlash(const std::string& id, uint32_t offset, std::size_t count);
// Puts the chip that left the bus (a fault's unplug or power loss) back on it: it powers up and boots from the
// medium written last, as a camera (when it came from one), its flash programmer, or else its boot loader.
void ReplugFx3(const std::string& id);

}  // namespace winsim
