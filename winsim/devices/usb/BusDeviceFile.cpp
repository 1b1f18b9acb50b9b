// The world-file entries of the bus devices that are not cameras.
#include "BusDeviceFile.h"

#include "ForeignUsbDevice.h"
#include "faults/UsbFaultsFile.h"
#include "uvc/UvcCameraFile.h"

namespace winsim {

namespace {

UsbDriver ReadDriver(const WorldFileReader& reader) {
  const std::string text = reader.String();
  // Only these three exact texts are accepted; any other text is reported through reader.Fail with
  // the text received.
  if (text == "vendor") return UsbDriver::kVendor;
  if (text == "winusb") return UsbDriver::kWinUsb;
  if (text == "none") return UsbDriver::kNone;
  reader.Fail("expected \"vendor\", \"winusb\" or \"none\", got \"" + text + "\"");
}

}  // namespace

UsbIdentity ReadBusIdentity(const WorldFileReader& reader) {
  // Starts from BridgeChipIdentity, so each member the entry omits keeps that default. `id` is
  // read unconditionally, whatever else the entry holds.
  UsbIdentity identity = BridgeChipIdentity();
  identity.id = reader.Member("id").String();
  // Sets the bool only when the entry has the member; otherwise the default stays.
  const auto flag = [&](const char* member, bool& value) {
    if (reader.Has(member)) value = reader.Member(member).Bool();
  };
  // Each limit passed to Unsigned matches the width of the field the value is cast to: 0xFFFF for
  // the 16-bit fields and UINT32_MAX for locationPathType.
  if (reader.Has("vid")) identity.vid = static_cast<uint16_t>(reader.Member("vid").Unsigned(0xFFFF));
  if (reader.Has("pid")) identity.pid = static_cast<uint16_t>(reader.Member("pid").Unsigned(0xFFFF));
  if (reader.Has("friendlyName")) identity.friendlyName = reader.Member("friendlyName").WideString();
  if (reader.Has("deviceName")) identity.deviceName = reader.Member("deviceName").WideString();
  if (reader.Has("serial")) identity.serial = reader.Member("serial").WideString();
  if (reader.Has("instance")) identity.instance = reader.Member("instance").String();
  if (reader.Has("locationPath")) identity.locationPath = reader.Member("locationPath").WideString();
  if (reader.Has("locationPathType")) {
    identity.locationPathType = static_cast<uint32_t>(reader.Member("locationPathType").Unsigned(UINT32_MAX));
  }
  if (reader.Has("driver")) identity.driver = ReadDriver(reader.Member("driver"));
  if (reader.Has("interfaceClasses")) {
    // The GUIDs are appended after any classes the default identity already lists, rather than
    // replacing them.
    for (const WorldFileReader& item : reader.Member("interfaceClasses").Items())
      identity.interfaceClasses.push_back(item.Guid());
  }
  flag("present", identity.present);
  flag("inUse", identity.inUse);
  if (reader.Has("maxPacketSize")) {
    identity.maxPacketSize = static_cast<uint16_t>(reader.Member("maxPacketSize").Unsigned(0xFFFF));
  }
  if (reader.Has("usb")) identity.usb = ReadPlacement(reader.Member("usb"));
  if (reader.Has("usbFaults")) identity.usbFaults = ReadUsbFaults(reader.Member("usbFaults"));
  return identity;
}

std::vector<const char*> BusDeviceMembers(std::initializer_list<const char*> more) {
  // Besides "kind", these are exactly the members ReadBusIdentity reads; a new identity member
  // must be added here too, or CheckMembers rejects entries that use it.
  std::vector<const char*> members = {"kind",          "id",
                                      "vid",           "pid",
                                      "friendlyName",  "deviceName",
                                      "serial",        "instance",
                                      "locationPath",  "locationPathType",
                                      "driver",        "interfaceClasses",
                                      "present",       "inUse",
                                      "maxPacketSize", "usb",
                                      "usbFaults"};
  // `more` holds the extra members of a derived entry, appended after the identity's.
  members.insert(members.end(), more.begin(), more.end());
  return members;
}

std::shared_ptr<BusDevice> ReadForeignUsbDevice(const WorldFileReader& reader) {
  // ReadBusIdentity leaves the member check to its caller, so it is done here before the identity
  // is read.
  reader.CheckMembers(BusDeviceMembers());
  return std::make_shared<ForeignUsbDevice>(ReadBusIdentity(reader));
}

}  // namespace winsim
