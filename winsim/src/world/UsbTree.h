// The simulated USB tree: host controllers, their root hubs, external hubs and the devices on their ports.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <winsim/SimCamera.h>
#include <winsim/UsbBus.h>

#include "DeviceNode.h"

namespace winsim {

class BusDevice;
class UvcCamera;

struct SimHub;

// What hangs on one hub port: a device (a camera or another) or an external hub.
struct SimPort {
  const UsbIdentity* device = nullptr;
  std::array<uint8_t, 18> descriptor{};  // the device's device descriptor
  std::unique_ptr<SimHub> hub;
  uint8_t speed = 0;
  uint32_t v2Flags = 0;
  uint16_t address = 0;
};

struct SimHub {
  std::string instanceId;  // configuration-manager instance identifier
  std::string parentId;    // instance identifier of the hub it hangs on; empty for a root hub
  std::string name;        // device-path name, opened as \\.\<name>
  bool root = false;
  std::map<int, SimPort> ports;  // occupied ports only

  // Enough ports for what hangs on it, at least four.
  int PortCount() const;
  const SimPort* Port(int number) const;
};

struct SimHostController {
  int number = 0;
  std::string name;       // HCD<n>
  std::string driverKey;  // answer of IOCTL_GET_HCD_DRIVERKEY_NAME
  SimHub rootHub;
  uint16_t lastAddress = 0;
};

// A snapshot of the world's USB topology, made once per change of the world and shared by the handles that
// answer from it. A device whose path is blocked (a port taken by a device, a port out of 1-255, an absent
// controller) is left off the tree. Immutable once built, so thread-safe.
class UsbTree {
 public:
  // `devices`: those on the bus, in the order they arrived.
  UsbTree(const std::vector<std::shared_ptr<BusDevice>>& devices, const std::vector<int>& controllers);
  UsbTree(const UsbTree&) = delete;
  UsbTree& operator=(const UsbTree&) = delete;

  // The cameras' descriptions as they were, in arrival order, and their devices (held weakly: a device that has
  // left since is an unplugged one).
  const std::vector<SimCamera>& Cameras() const { return cameras_; }
  const std::vector<std::weak_ptr<UvcCamera>>& Devices() const { return devices_; }
  // The present devices that are not cameras, as they were, in arrival order, and their devices (held weakly).
  const std::vector<UsbIdentity>& BusIdentities() const { return busIdentities_; }
  const std::vector<std::weak_ptr<BusDevice>>& BusDevices() const { return busDevices_; }
  // Lookups by device-path name, case-insensitive as the platform's object names are.
  const SimHostController* ControllerNamed(std::string_view name) const;
  const SimHub* HubNamed(std::string_view name) const;
  // Root and external hubs, controllers in order, each hub before what hangs on it.
  const std::vector<const SimHub*>& Hubs() const { return hubs_; }
  // The hub a device hangs on; null when it is not on the tree.
  const SimHub* HubOf(const UsbIdentity& device) const;
  // The configuration manager's nodes: hubs in tree order, then for each camera its device node and its video
  // interface node, then the device node of each other present device (with its location path); and the nodes of
  // the USB device interface class. Each has its DEVINST.
  const std::vector<DeviceNode>& DeviceNodes() const { return deviceNodes_; }
  const std::vector<DeviceNode>& UsbDeviceInterfaceNodes() const { return usbDeviceInterfaceNodes_; }
  // The device nodes whose instance identifier starts with `enumerator` (compared without case, holding no "\")
  // and a "\", in DeviceNodes() order.
  const std::vector<const DeviceNode*>& NodesOfEnumerator(std::string_view enumerator) const;

 private:
  // The port `usb` names, made free for a device; null when it is blocked or taken.
  SimPort* FreePort(const UsbPlacement& usb);
  void Place(const UsbIdentity& device, const std::array<uint8_t, 18>& descriptor);
  void Index();
  void MakeDeviceNodes();

  std::vector<SimCamera> cameras_;  // never changed after construction: ports point into it
  std::vector<std::weak_ptr<UvcCamera>> devices_;
  std::vector<UsbIdentity> busIdentities_;  // never changed after construction: ports point into it
  std::vector<std::weak_ptr<BusDevice>> busDevices_;
  std::vector<SimHostController> controllers_;
  std::vector<const SimHub*> hubs_;                  // as Hubs() gives them
  std::map<std::string, const SimHub*> hubsByName_;  // upper-case names
  std::map<const UsbIdentity*, const SimHub*> hubOf_;
  std::vector<DeviceNode> deviceNodes_;
  std::vector<DeviceNode> usbDeviceInterfaceNodes_;
  std::map<std::string, std::vector<const DeviceNode*>, std::less<>> nodesByEnumerator_;  // upper-case keys
};

}  // namespace winsim
