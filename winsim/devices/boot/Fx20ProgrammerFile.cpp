// An FX20 in programming mode as an entry of a world file.
#include "Fx20ProgrammerFile.h"

#include "Fx20Programmer.h"
#include "usb/BusDeviceFile.h"

namespace winsim {

std::shared_ptr<BusDevice> ReadFx20Chip(const WorldFileReader& reader) {
  reader.CheckMembers(BusDeviceMembers({"fpgaFlashSize"}));
  SimFx20 chip;
  // The defaults are the file's own identity run through AsFx20Programmer. Each member the file
  // leaves out falls back to them below, except vid, which is taken from ReadBusIdentity alone.
  const UsbIdentity defaults = AsFx20Programmer(ReadBusIdentity(reader));
  chip.identity = ReadBusIdentity(reader);
  if (!reader.Has("pid")) chip.identity.pid = defaults.pid;
  if (!reader.Has("friendlyName")) chip.identity.friendlyName = defaults.friendlyName;
  if (!reader.Has("deviceName")) chip.identity.deviceName = defaults.deviceName;
  if (!reader.Has("driver")) chip.identity.driver = defaults.driver;
  if (!reader.Has("interfaceClasses")) chip.identity.interfaceClasses = defaults.interfaceClasses;
  if (reader.Has("fpgaFlashSize")) {
    chip.fpgaFlashSize = static_cast<uint32_t>(reader.Member("fpgaFlashSize").Unsigned(0x4000000));
  }
  // No camera is given, so a started firmware never brings anything back here.
  return std::make_shared<Fx20Programmer>(chip);
}

}  // namespace winsim
