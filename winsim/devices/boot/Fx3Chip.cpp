// What tests see of the FX3 chips on the bus.
#include <stdexcept>

#include <winsim/World.h>

#include <winsim/Fx3Chip.h>

#include "Fx3Device.h"

namespace winsim {

namespace {

// A missing id and a bus device of another kind both end in invalid_argument, because the cast
// yields null for either.
std::shared_ptr<Fx3Device> ChipOf(const std::string& id) {
  auto chip = std::dynamic_pointer_cast<Fx3Device>(World::Get().BusDeviceOf(id));
  if (!chip) throw std::invalid_argument("no FX3 chip \"" + id + "\" in the world");
  return chip;
}

}  // namespace

// The pid and names follow the role. Id "cam" on port 3 gives instance "5&cam&0&3" and a location
// path ending "#USB(3)". Every other field keeps SimFx3's defaults.
SimFx3 Fx3Chip(const std::string& id, Fx3Role role, int port) {
  SimFx3 chip;
  chip.role = role;
  chip.identity.id = id;
  const bool loader = role == Fx3Role::kBootLoader;
  chip.identity.pid = loader ? 0x00F3 : 0x4720;
  chip.identity.friendlyName = loader ? L"FX3 BootLoader Device" : L"FX3 Flash Programmer";
  chip.identity.deviceName = loader ? L"FX3 BootLoader" : L"FX3 Programmer";
  chip.identity.instance = "5&" + id + "&0&" + std::to_string(port);
  chip.identity.locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + std::to_wstring(port) + L")";
  chip.identity.usb.port = port;
  return chip;
}

// Each call builds a fresh Fx3Device, so RAM, media and the power-up history start over.
void AttachFx3(const SimFx3& chip) { World::Get().Attach(std::make_shared<Fx3Device>(chip)); }

Fx3Role Fx3RoleOf(const std::string& id) { return ChipOf(id)->Role(); }

Blob Fx3Ram(const std::string& id, uint32_t address, std::size_t count) { return ChipOf(id)->Ram(address, count); }

Blob Fx3Eeprom(const std::string& id, uint32_t offset, std::size_t count) { return ChipOf(id)->Eeprom(offset, count); }

// Re-attaches the existing object, so its RAM, its media and whether it has been powered before
// all carry over.
void ReplugFx3(const std::string& id) { World::Get().Attach(ChipOf(id)); }

Blob Fx3SpiFlash(const std::string& id, uint32_t offset, std::size_t count) {
  return ChipOf(id)->SpiFlash(offset, count);
}

}  // namespace winsim
