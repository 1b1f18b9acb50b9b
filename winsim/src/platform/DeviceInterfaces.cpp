// The device interfaces of a topology and their paths.
#include "DeviceInterfaces.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <cfgmgr32.h>
#include <usbiodef.h>
#include <winsim/UsbBus.h>
#include <winsim/World.h>

#include "PlatformCallCounter.h"

namespace winsim {

namespace {

// Only A to Z are folded; every other character, non-ASCII included, stays as it is.
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Gives the lower-case braced form. The buffer holds the 38 characters plus a terminator, and only
// the 38 characters are kept.
std::wstring GuidText(const GUID& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::wstring(text, text + 38);
}

// Linear search over the tree's nodes; null when no node has that identifier.
const DeviceNode* NodeWithId(const UsbTree& tree, const std::string& instanceId) {
  for (const DeviceNode& node : tree.DeviceNodes()) {
    if (node.instanceId == instanceId) return &node;
  }
  return nullptr;
}

}  // namespace

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // The lengths are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return AsciiLower(x) == AsciiLower(y); });
}

std::wstring DeviceInterfacePath(const std::string& instanceId, const GUID& interfaceClass) {
  std::wstring path = L"\\\\?\\";
  for (const char c : instanceId) path += c == '\\' ? L'#' : AsciiLower(static_cast<wchar_t>(c));
  return path + L"#" + GuidText(interfaceClass);
}

std::vector<DeviceInterface> DeviceInterfacesOf(const UsbTree& tree, const GUID& interfaceClass) {
  std::vector<DeviceInterface> interfaces;
  // The USB device class comes first, with one entry per USB device interface node and no device
  // yet.
  if (interfaceClass == GUID_DEVINTERFACE_USB_DEVICE) {
    for (const DeviceNode& node : tree.UsbDeviceInterfaceNodes()) {
      interfaces.push_back({&node, DeviceInterfacePath(node.instanceId, interfaceClass), {}});
    }
  }
  const std::vector<UsbIdentity>& identities = tree.BusIdentities();
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const UsbIdentity& identity = identities[i];
    // Whether this bus device lists the requested class among those it registers.
    const bool registered = std::find(identity.interfaceClasses.begin(), identity.interfaceClasses.end(),
                                      interfaceClass) != identity.interfaceClasses.end();
    const std::string instanceId = InstanceIdOf(identity);
    if (interfaceClass == GUID_DEVINTERFACE_USB_DEVICE) {
      // The hub driver registers it for every device; the bus device's entry gets its device.
      for (DeviceInterface& known : interfaces) {
        // identities[i] and BusDevices()[i] are taken as the same device. Matching by instance
        // identifier attaches the device to the hub's entry instead of adding a second entry.
        if (known.node->instanceId == instanceId) known.device = tree.BusDevices()[i];
      }
    } else if (identity.driver == UsbDriver::kWinUsb && registered) {
      if (const DeviceNode* node = NodeWithId(tree, instanceId)) {
        interfaces.push_back({node, DeviceInterfacePath(instanceId, interfaceClass), tree.BusDevices()[i]});
      }
    }
  }
  return interfaces;
}

}  // namespace winsim

namespace winsim {

namespace {

// The paths of the present interfaces of `interfaceClass` (of instance `deviceId` only, when given) as a string
// list: each path with its terminator, then one more (a lone terminator for none).
std::optional<std::wstring> InterfaceList(const GUID* interfaceClass, const WCHAR* deviceId) {
  // A null class makes both callers return CR_INVALID_POINTER.
  if (interfaceClass == nullptr) return std::nullopt;
  // The topology snapshot is held for the whole walk, so the entries' node pointers into it stay
  // valid while they are read.
  const std::shared_ptr<const UsbTree> tree = World::Get().Topology();
  std::wstring list;
  for (const DeviceInterface& entry : DeviceInterfacesOf(*tree, *interfaceClass)) {
    const std::wstring instance(entry.node->instanceId.begin(), entry.node->instanceId.end());
    // The device filter compares identifiers with ASCII case folding.
    if (deviceId != nullptr && !SameIgnoringCase(instance, deviceId)) continue;
    // Appending L'\0' as a character keeps the terminator inside the string.
    list += entry.path + L'\0';
  }
  // Two paths of 50 characters give a list of 102 characters; no paths give a list of 1.
  return list + L'\0';
}

}  // namespace

}  // namespace winsim

CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG) {
  WINSIM_COUNT_CALL();
  if (length == nullptr) return CR_INVALID_POINTER;
  const std::optional<std::wstring> list = winsim::InterfaceList(interfaceClass, deviceId);
  if (!list) return CR_INVALID_POINTER;
  *length = static_cast<ULONG>(list->size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClass, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG bufferLength,
                                        ULONG) {
  WINSIM_COUNT_CALL();
  if (buffer == nullptr) return CR_INVALID_POINTER;
  const std::optional<std::wstring> list = winsim::InterfaceList(interfaceClass, deviceId);
  if (!list) return CR_INVALID_POINTER;
  // Each call rebuilds the list from the current topology, and a buffer shorter than that list
  // gets CR_BUFFER_SMALL.
  if (bufferLength < list->size()) return CR_BUFFER_SMALL;
  std::copy(list->begin(), list->end(), buffer);
  return CR_SUCCESS;
}
