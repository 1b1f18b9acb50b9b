// An FX3 chip's entry of a world file.
#include "Fx3DeviceFile.h"

#include "Fx3Device.h"
#include "usb/BusDeviceFile.h"

namespace winsim {

std::shared_ptr<BusDevice> ReadFx3Chip(const WorldFileReader& reader) {
  reader.CheckMembers(BusDeviceMembers({"role", "eepromDeviceSize", "eepromDevices", "spiSize", "busyPolls"}));
  // The role defaults to the boot loader. Any text other than the two names goes to Fail.
  Fx3Role role = Fx3Role::kBootLoader;
  if (reader.Has("role")) {
    const std::string text = reader.Member("role").String();
    if (text == "programmer") {
      role = Fx3Role::kProgrammer;
    } else if (text != "bootLoader") {
      reader.Member("role").Fail("expected \"bootLoader\" or \"programmer\", got \"" + text + "\"");
    }
  }
  // Fx3Chip supplies role defaults, but the whole identity is then replaced by the file's. Only
  // the pid and the two names fall back, so the instance and location path come from
  // ReadBusIdentity.
  SimFx3 chip = Fx3Chip(reader.Member("id").String(), role);
  const UsbIdentity defaults = chip.identity;
  chip.identity = ReadBusIdentity(reader);
  if (!reader.Has("pid")) chip.identity.pid = defaults.pid;
  if (!reader.Has("friendlyName")) chip.identity.friendlyName = defaults.friendlyName;
  if (!reader.Has("deviceName")) chip.identity.deviceName = defaults.deviceName;
  // Only members present in the file override SimFx3's defaults. Each is read as unsigned with
  // 0x4000000 as the argument.
  const auto size = [&](const char* member, uint32_t& value) {
    if (reader.Has(member)) value = static_cast<uint32_t>(reader.Member(member).Unsigned(0x4000000));
  };
  size("eepromDeviceSize", chip.eepromDeviceSize);
  size("eepromDevices", chip.eepromDevices);
  size("spiSize", chip.spiSize);
  if (reader.Has("busyPolls")) {
    const WorldFileReader polls = reader.Member("busyPolls");
    // Null becomes nullopt, and any other value is read as an unsigned count.
    chip.busyPolls = polls.IsNull() ? std::nullopt : std::optional<uint32_t>(polls.Unsigned(UINT32_MAX));
  }
  return std::make_shared<Fx3Device>(chip);
}

}  // namespace winsim
