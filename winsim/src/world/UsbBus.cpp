// The identity views of the bus devices that are not cameras, and what tests see of them.
#include <winsim/UsbBus.h>

#include <winsim/World.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "BusDevice.h"
#include "ForeignUsbDevice.h"

namespace winsim {

namespace {

// The device interface class the bridge vendor's driver registers its devices under (a value of our own).
constexpr const char* kVendorDriverClass = "{8f2c7a10-5b3e-4d61-9c2a-31e0b7d4a5f6}";

std::string Cased(std::string text, int (*convert)(int)) {
  std::transform(text.begin(), text.end(), text.begin(), [&](unsigned char c) { return convert(c); });
  return text;
}

std::string VidPid(const SimUsbIdentity& identity) {
  char text[24];
  std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", identity.vid, identity.pid);
  return text;
}

std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string PathWith(const SimUsbIdentity& identity, const std::string& classText) {
  return "\\\\?\\usb#" + VidPid(identity) + "#" + Cased(identity.instance, ::tolower) + "#" + classText;
}

std::shared_ptr<BusDevice> Named(const std::string& id) {
  std::shared_ptr<BusDevice> device = World::Get().BusDeviceOf(id);
  if (!device) throw std::invalid_argument("no bus device \"" + id + "\" in the world");
  return device;
}

}  // namespace

std::string InstanceIdOf(const SimUsbIdentity& identity) {
  return "USB\\" + Cased(VidPid(identity), ::toupper) + "\\" + Cased(identity.instance, ::toupper);
}

std::string LibraryPathOf(const SimUsbIdentity& identity) { return PathWith(identity, kVendorDriverClass); }

std::string InterfacePathOf(const SimUsbIdentity& identity, const GUID& interfaceClass) {
  return PathWith(identity, GuidText(interfaceClass));
}

std::vector<BusRequest> BusRequests(const std::string& id) { return Named(id)->Requests(); }

void ClearBusRequests(const std::string& id) { Named(id)->ClearRequests(); }

std::optional<SimUsbIdentity> BusIdentity(const std::string& id) {
  const std::shared_ptr<BusDevice> device = World::Get().BusDeviceOf(id);
  if (!device) return std::nullopt;
  return device->Identity();
}

void AttachForeignDevice(const SimUsbIdentity& identity) {
  World::Get().Attach(std::make_shared<ForeignUsbDevice>(identity));
}

}  // namespace winsim
