// The device interfaces of a topology: which device nodes register an interface class, and the interfaces' paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <guiddef.h>

#include "DeviceNode.h"
#include "UsbTree.h"

namespace winsim {

class BusDevice;

struct DeviceInterface {
  const DeviceNode* node = nullptr;  // the device node that registered it (in the tree's DeviceNodes())
  std::wstring path;                 // \\?\<instance identifier, "\" as "#", lower case>#{class, lower case}
  std::weak_ptr<BusDevice> device;   // the device behind it when it is not a camera
};

// The present interfaces of `interfaceClass` in tree order: the USB device class for every USB device node, the
// classes a WinUSB device registers for it.
std::vector<DeviceInterface> DeviceInterfacesOf(const UsbTree& tree, const GUID& interfaceClass);

// The interface path a device instance gives an interface of `interfaceClass`.
std::wstring DeviceInterfacePath(const std::string& instanceId, const GUID& interfaceClass);

// ASCII case folding, as the platform compares instance identifiers and device paths.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace winsim
