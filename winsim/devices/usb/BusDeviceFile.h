// The world-file entries of the bus devices that are not cameras.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include <winsim/UsbBus.h>

#include "BusDevice.h"
#include "WorldFileReader.h"

namespace winsim {

// The identity members of a bus device's entry: id (required), vid, pid, friendlyName, deviceName, serial,
// instance, locationPath, locationPathType, driver ("vendor", "winusb" or "none"), interfaceClasses (GUID texts),
// present, inUse, maxPacketSize, usb, usbFaults. The caller checks the entry's members.
UsbIdentity ReadBusIdentity(const WorldFileReader& reader);
// The entry's members: those of the identity and `more`.
std::vector<const char*> BusDeviceMembers(std::initializer_list<const char*> more = {});

// An entry of kind "usbDevice": a device nothing speaks to (it stalls every request).
std::shared_ptr<BusDevice> ReadForeignUsbDevice(const WorldFileReader& reader);

}  // namespace winsim
