// The process-wide device world.
#include <winsim/World.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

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
  return [&id](const SimCamera& camera) { return camera.id == id; };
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

void World::Clear() {
  std::lock_guard lock(mutex_);
  cameras_.clear();
  hostControllers_ = {0};
}

void World::Attach(SimCamera camera) {
  std::lock_guard lock(mutex_);
  const auto same = std::find_if(cameras_.begin(), cameras_.end(), WithId(camera.id));
  if (same != cameras_.end()) {
    *same = std::move(camera);
  } else {
    cameras_.push_back(std::move(camera));
  }
}

bool World::Detach(const std::string& id) {
  std::lock_guard lock(mutex_);
  return std::erase_if(cameras_, WithId(id)) > 0;
}

std::vector<SimCamera> World::Cameras() const {
  std::lock_guard lock(mutex_);
  return cameras_;
}

std::optional<SimCamera> World::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(cameras_.begin(), cameras_.end(), WithId(id));
  if (found == cameras_.end()) return std::nullopt;
  return *found;
}

bool World::Update(const std::string& id, const std::function<void(SimCamera&)>& change) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(cameras_.begin(), cameras_.end(), WithId(id));
  if (found == cameras_.end()) return false;
  change(*found);
  return true;
}

void World::SetHostControllers(std::vector<int> numbers) {
  std::lock_guard lock(mutex_);
  hostControllers_ = std::move(numbers);
}

std::vector<int> World::HostControllers() const {
  std::lock_guard lock(mutex_);
  return hostControllers_;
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
