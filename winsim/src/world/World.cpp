// The process-wide device world.
#include <winsim/World.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "UsbTree.h"
#include "UvcCamera.h"

namespace winsim {

namespace {

std::string Hex4(uint16_t value, bool upper) {
  char text[5];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

std::string UsbPrefix(const SimCamera& camera) {
  return "USB\\VID_" + Hex4(camera.vid, true) + "&PID_" + Hex4(camera.pid, true);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Matches the camera of one id.
auto WithId(const std::string& id) {
  return [&id](const std::shared_ptr<UvcCamera>& camera) { return camera->Id() == id; };
}

}  // namespace

World& World::Get() {
  static World* world = [] {
    auto* created = new World;  // never destroyed: platform objects may outlive static destruction
    const char* source = std::getenv("WINSIM_WORLD");
    try {
      if (source == nullptr) {
        created->LoadDefault();
      } else if (std::string(source) != "empty") {
        created->LoadFile(source);
      }
    } catch (const WorldError& error) {
      std::cerr << "winsim: " << error.what() << std::endl;
      std::exit(2);
    }
    return created;
  }();
  return *world;
}

void World::Clear() { Replace({}, {0}, FrameClock::kReal); }

// The devices that leave go with `cameras`, after the lock is released.
void World::Replace(std::vector<std::shared_ptr<UvcCamera>> cameras, std::vector<int> controllers, FrameClock clock) {
  std::lock_guard lock(mutex_);
  std::swap(cameras_, cameras);
  for (const auto& leaving : cameras) leaving->Unplug();
  hostControllers_ = std::move(controllers);
  topology_.reset();
  frameClock_ = clock;
}

void World::Attach(SimCamera camera) {
  auto device = std::make_shared<UvcCamera>(std::move(camera));  // a replaced device leaves with it, unlocked
  std::lock_guard lock(mutex_);
  const auto same = std::find_if(cameras_.begin(), cameras_.end(), WithId(device->Id()));
  if (same != cameras_.end()) {
    std::swap(*same, device);
    device->Unplug();
  } else {
    cameras_.push_back(std::move(device));
  }
  topology_.reset();
}

bool World::Detach(const std::string& id) { return DetachIf(WithId(id)); }

bool World::Detach(const UvcCamera& device) {
  return DetachIf([&](const std::shared_ptr<UvcCamera>& camera) { return camera.get() == &device; });
}

bool World::DetachIf(const std::function<bool(const std::shared_ptr<UvcCamera>&)>& match) {
  std::unique_lock lock(mutex_);
  const auto found = std::find_if(cameras_.begin(), cameras_.end(), match);
  if (found == cameras_.end()) return false;
  const std::shared_ptr<UvcCamera> leaving = std::move(*found);
  leaving->Unplug();
  cameras_.erase(found);
  topology_.reset();
  lock.unlock();  // the device dies outside the lock when nothing else holds it
  return true;
}

std::vector<SimCamera> World::Cameras() const {
  std::unique_lock lock(mutex_);
  const std::vector<std::shared_ptr<UvcCamera>> devices = cameras_;
  lock.unlock();
  std::vector<SimCamera> cameras;
  cameras.reserve(devices.size());
  for (const auto& device : devices) cameras.push_back(device->Description());
  return cameras;
}

std::optional<SimCamera> World::Find(const std::string& id) const {
  const std::shared_ptr<UvcCamera> device = Device(id);
  if (!device) return std::nullopt;
  return device->Description();
}

bool World::Update(const std::string& id, const std::function<void(SimCamera&)>& change) {
  const std::shared_ptr<UvcCamera> device = Device(id);
  if (!device) return false;
  device->Change(change);
  std::lock_guard lock(mutex_);
  topology_.reset();  // the change may move or rename the device
  return true;
}

std::shared_ptr<UvcCamera> World::Device(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(cameras_.begin(), cameras_.end(), WithId(id));
  return found == cameras_.end() ? nullptr : *found;
}

std::shared_ptr<const UsbTree> World::Topology() const {
  std::lock_guard lock(mutex_);
  if (!topology_) topology_ = std::make_shared<const UsbTree>(cameras_, hostControllers_);
  return topology_;
}

void World::SetHostControllers(std::vector<int> numbers) {
  std::lock_guard lock(mutex_);
  hostControllers_ = std::move(numbers);
  topology_.reset();
}

std::vector<int> World::HostControllers() const {
  std::lock_guard lock(mutex_);
  return hostControllers_;
}

std::string HubChainTooDeep(std::size_t hubs) {
  return std::to_string(hubs) + " external hubs in a chain; USB allows " + std::to_string(kMaxExternalHubs);
}

SimCamera MakeCamera(const std::string& id, const std::wstring& friendlyName, uint16_t vid, uint16_t pid) {
  SimCamera camera;
  camera.id = id;
  camera.friendlyName = friendlyName;
  camera.vid = vid;
  camera.pid = pid;
  camera.interfaceInstance = "6&" + id + "&0&0000";
  camera.serial = "SN" + id;
  return camera;
}

std::wstring SymbolicLinkOf(const SimCamera& camera) {
  if (camera.symbolicLink) return *camera.symbolicLink;
  const std::string link = "\\\\?\\usb#vid_" + Hex4(camera.vid, false) + "&pid_" + Hex4(camera.pid, false) + "&mi_00#" +
                           Lower(camera.interfaceInstance) + "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
  return std::wstring(link.begin(), link.end());
}

std::string ParentInstanceIdOf(const SimCamera& camera) {
  return camera.parentInstanceId ? *camera.parentInstanceId : UsbPrefix(camera) + "\\" + camera.serial;
}

std::string InterfaceInstanceIdOf(const SimCamera& camera) {
  return UsbPrefix(camera) + "&MI_00\\" + camera.interfaceInstance;
}

std::string ContainerIdOf(const SimCamera& camera) {
  if (!camera.containerId.empty()) return camera.containerId;
  const std::size_t hash = std::hash<std::string>{}(camera.id);
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-0000-0000-0000-%012llx}", static_cast<unsigned>(hash & 0xFFFFFFFFu),
                static_cast<unsigned long long>(hash >> 16));
  return text;
}

std::string DeviceInterfaceInstanceIdOf(const SimCamera& camera) {
  return camera.deviceInterfaceInstanceId ? *camera.deviceInterfaceInstanceId
                                          : UsbPrefix(camera) + "\\" + camera.serial;
}

}  // namespace winsim
