// Building the simulated USB tree from the device world.
#include "UsbTree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "BusDevice.h"
#include "DevNodeTable.h"
#include "UvcCamera.h"

namespace winsim {

namespace {

// The smallest port count PortCount reports, even for a hub with fewer occupied ports.
constexpr int kMinPorts = 4;
// The highest port number ValidPort accepts. Port numbers start at 1.
constexpr int kMaxPorts = 255;
constexpr uint8_t kHubSpeed = 2;  // external hubs run at high speed
// Every external hub gets this same prefix. Only the instance tail from ExternalHubAt tells them
// apart.
constexpr const char* kExternalHubIds = "USB\\VID_1209&PID_0001\\";
constexpr const char* kHubInterfaceClass = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr const char* kUsbClassKey = "{36fc9e60-c465-11cf-8056-444553540000}\\";
constexpr const char* kHubContainerId = "{00000000-0000-0000-ffff-ffffffffffff}";
const GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kImageClass = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// Seven hex digits of a 32-bit FNV-1a hash, as the platform's instance tails carry a hash of their parent.
std::string Hash(const std::string& text) {
  // The mask keeps 28 bits, so %07X always prints exactly seven digits and fits the 8-byte buffer
  // with its terminator.
  uint32_t hash = 2166136261u;
  for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%07X", hash & 0x0FFFFFFFu);
  return digits;
}

// The device path of a hub: its instance identifier with "#" for "\" and the hub interface class behind it.
std::string HubName(const std::string& instanceId) {
  // For example, "USB\ROOT_HUB30\4&0ABC123&0&0" becomes "USB#ROOT_HUB30#4&0ABC123&0&0" with the
  // hub interface class appended.
  std::string name = instanceId;
  std::replace(name.begin(), name.end(), '\\', '#');
  return name + kHubInterfaceClass;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper;
}

bool ValidPort(int number) { return number >= 1 && number <= kMaxPorts; }

// For controller 3 this gives the name "HCD3", a driver key ending in "0003", and a root hub
// instance that embeds Hash("HCD3"). Instance ids are therefore stable for a given controller
// number.
SimHostController MakeController(int number) {
  SimHostController controller;
  controller.number = number;
  controller.name = "HCD" + std::to_string(number);
  char key[8];
  std::snprintf(key, sizeof key, "%04d", number);
  controller.driverKey = kUsbClassKey + std::string(key);
  controller.rootHub.instanceId = "USB\\ROOT_HUB30\\4&" + Hash(controller.name) + "&0&0";
  controller.rootHub.name = HubName(controller.rootHub.instanceId);
  controller.rootHub.root = true;
  return controller;
}

// The external hub on `port` of `parent`, made when the port is free; null when a camera takes the port.
SimHub* ExternalHubAt(SimHub& parent, int port, uint16_t& lastAddress) {
  // An invalid port number, or a port already holding a device, blocks the whole path. A device
  // placed earlier therefore wins over a later hub path through the same port.
  if (!ValidPort(port)) return nullptr;
  SimPort& slot = parent.ports[port];
  if (slot.device != nullptr) return nullptr;
  // A hub already on this port is reused, so devices with the same hub path share one hub. Only
  // the first use creates it and takes the controller's next address.
  if (!slot.hub) {
    slot.hub = std::make_unique<SimHub>();
    slot.hub->instanceId = kExternalHubIds + ("5&" + Hash(parent.instanceId) + "&0&" + std::to_string(port));
    slot.hub->parentId = parent.instanceId;
    slot.hub->name = HubName(slot.hub->instanceId);
    slot.speed = kHubSpeed;
    slot.address = ++lastAddress;
  }
  return slot.hub.get();
}

// An empty container id marks the node's container as not readable.
std::string ContainerOf(const SimCamera& camera) { return camera.hasContainerId ? ContainerIdOf(camera) : ""; }

void CollectHubs(const SimHub& hub, std::vector<const SimHub*>& hubs) {
  // Visits hubs in pre-order: a hub comes before the hubs below it, and ports go in ascending
  // number because `ports` is a std::map.
  hubs.push_back(&hub);
  for (const auto& [number, port] : hub.ports) {
    if (port.hub) CollectHubs(*port.hub, hubs);
  }
}

}  // namespace

// Gives the highest occupied port number, but never less than kMinPorts. Occupied ports {2, 7}
// give 7; none gives 4.
int SimHub::PortCount() const { return ports.empty() ? kMinPorts : std::max(kMinPorts, ports.rbegin()->first); }

const SimPort* SimHub::Port(int number) const {
  const auto found = ports.find(number);
  return found == ports.end() ? nullptr : &found->second;
}

UsbTree::UsbTree(const std::vector<std::shared_ptr<BusDevice>>& devices, const std::vector<int>& controllers) {
  std::vector<std::array<uint8_t, 18>> descriptors;
  std::vector<std::array<uint8_t, 18>> busDescriptors;
  // Cameras and other devices go into separate vectors with their descriptors kept at the same
  // index. Non-camera devices that are not present are dropped here.
  for (const auto& device : devices) {
    if (const auto camera = std::dynamic_pointer_cast<UvcCamera>(device)) {
      cameras_.push_back(camera->Description());
      descriptors.push_back(camera->DeviceDescriptor());
      devices_.push_back(camera);
      continue;
    }
    UsbIdentity identity = device->Identity();
    if (!identity.present) continue;
    busIdentities_.push_back(std::move(identity));
    busDescriptors.push_back(device->DeviceDescriptor());
    busDevices_.push_back(device);
  }
  for (const int number : controllers) controllers_.push_back(MakeController(number));
  // Placing starts only after both vectors are full, because ports keep pointers into them and a
  // later reallocation would leave those pointers dangling. Cameras are placed before other
  // devices, so on a port conflict a camera wins.
  for (std::size_t i = 0; i < cameras_.size(); ++i) Place(cameras_[i], descriptors[i]);
  for (std::size_t i = 0; i < busIdentities_.size(); ++i) Place(busIdentities_[i], busDescriptors[i]);
  // Index reads the ports that Place filled in, and MakeDeviceNodes needs the hubOf_ map that
  // Index builds, so this order is required.
  Index();
  MakeDeviceNodes();
}

void UsbTree::Index() {
  for (const SimHostController& controller : controllers_) CollectHubs(controller.rootHub, hubs_);
  for (const SimHub* hub : hubs_) {
    hubsByName_.emplace(Upper(hub->name), hub);
    for (const auto& [number, port] : hub->ports) {
      // Keyed by the stored identity's address. HubOf finds only the tree's own objects, never a
      // copy of one.
      if (port.device != nullptr) hubOf_.emplace(port.device, hub);
    }
  }
}

void UsbTree::MakeDeviceNodes() {
  // Gives an empty parent for a device left off the tree.
  const auto hubIdOf = [this](const UsbIdentity& device) {
    const SimHub* hub = HubOf(device);
    return hub == nullptr ? std::string() : hub->instanceId;
  };
  for (const SimHub* hub : hubs_) deviceNodes_.emplace_back(hub->instanceId, hub->parentId, kUsbClass, kHubContainerId);
  for (const SimCamera& camera : cameras_) {
    const std::string parent = ParentInstanceIdOf(camera);
    // Each camera gets a USB device node under its hub and an image-class interface node under
    // that device node. Both carry the same container id.
    deviceNodes_.emplace_back(parent, hubIdOf(camera), kUsbClass, ContainerOf(camera));
    DeviceNode& videoInterface =
        deviceNodes_.emplace_back(InterfaceInstanceIdOf(camera), parent, kImageClass, ContainerOf(camera));
    videoInterface.locationPath = camera.locationPath;
    videoInterface.locationPathType = camera.locationPathType;
    const std::string id = DeviceInterfaceInstanceIdOf(camera);
    // The USB device interface node is added only when the instance id is not empty.
    if (!id.empty()) usbDeviceInterfaceNodes_.emplace_back(id, hubIdOf(camera), kUsbClass, ContainerOf(camera));
  }
  for (const UsbIdentity& device : busIdentities_) {
    const std::string parent = hubIdOf(device);
    DeviceNode& node = deviceNodes_.emplace_back(InstanceIdOf(device), parent, kUsbClass, "");
    node.locationPath = device.locationPath;
    node.locationPathType = device.locationPathType;
    usbDeviceInterfaceNodes_.emplace_back(InstanceIdOf(device), parent, kUsbClass, "");
  }
  // DEVINSTs are registered once both vectors are complete. Device nodes are registered first,
  // each under its own parent id.
  for (auto* nodes : {&deviceNodes_, &usbDeviceInterfaceNodes_}) {
    for (DeviceNode& node : *nodes) node.devInst = DevNodeTable::Get().Register(node.instanceId, node.parentId);
  }
  for (const DeviceNode& node : deviceNodes_) {
    // The enumerator is the text before the first backslash, so "USB\VID_..." is filed under
    // "USB". Ids with no backslash are not indexed.
    const std::size_t end = node.instanceId.find('\\');
    if (end != std::string::npos) nodesByEnumerator_[Upper(node.instanceId.substr(0, end))].push_back(&node);
  }
}

SimPort* UsbTree::FreePort(const UsbPlacement& usb) {
  // An unknown controller number blocks the device.
  const auto controller = std::find_if(controllers_.begin(), controllers_.end(),
                                       [&](const SimHostController& c) { return c.number == usb.controller; });
  if (controller == controllers_.end()) return nullptr;
  SimHub* hub = &controller->rootHub;
  // Walks hubPorts from the root hub and creates external hubs as needed. Hubs made on a path
  // whose last port turns out to be taken stay in the tree.
  for (const int port : usb.hubPorts) {
    hub = ExternalHubAt(*hub, port, controller->lastAddress);
    if (hub == nullptr) return nullptr;
  }
  // A port already holding either a device or a hub is refused.
  if (!ValidPort(usb.port) || hub->Port(usb.port) != nullptr) return nullptr;
  SimPort& slot = hub->ports[usb.port];
  slot.speed = usb.speed;
  slot.v2Flags = usb.v2Flags;
  // Hubs and devices draw addresses from one counter per controller. On a fresh controller,
  // hubPorts {2} with port 1 gives the hub address 1 and the device address 2.
  slot.address = ++controller->lastAddress;
  return &slot;
}

void UsbTree::Place(const UsbIdentity& device, const std::array<uint8_t, 18>& descriptor) {
  SimPort* slot = FreePort(device.usb);
  // A blocked device just stays off the tree, and its nodes get an empty parent.
  if (slot == nullptr) return;
  slot->device = &device;
  slot->descriptor = descriptor;
}

const SimHostController* UsbTree::ControllerNamed(std::string_view name) const {
  for (const SimHostController& controller : controllers_) {
    if (SameText(controller.name, name)) return &controller;
  }
  return nullptr;
}

const SimHub* UsbTree::HubNamed(std::string_view name) const {
  const auto found = hubsByName_.find(Upper(name));
  return found == hubsByName_.end() ? nullptr : found->second;
}

const std::vector<const DeviceNode*>& UsbTree::NodesOfEnumerator(std::string_view enumerator) const {
  // The static empty vector keeps the returned reference valid when nothing matches.
  static const std::vector<const DeviceNode*> kNone;
  const auto found = nodesByEnumerator_.find(Upper(enumerator));
  return found == nodesByEnumerator_.end() ? kNone : found->second;
}

const SimHub* UsbTree::HubOf(const UsbIdentity& device) const {
  const auto found = hubOf_.find(&device);
  return found == hubOf_.end() ? nullptr : found->second;
}

}  // namespace winsim
