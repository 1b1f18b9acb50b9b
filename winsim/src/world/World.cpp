// The process-wide device world.
#include <winsim/World.h>

#include <winsim/Clock.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "BusDevice.h"
#include "ProgramModeDevices.h"
#include "UsbTree.h"
#include "UvcCamera.h"

namespace winsim {

namespace {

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

// The devices that leave go with `cameras` and `busDevices`, after the lock is released.
void World::Replace(std::vector<std::shared_ptr<UvcCamera>> cameras, std::vector<int> controllers, FrameClock clock,
                    std::vector<std::shared_ptr<BusDevice>> busDevices) {
  std::vector<Arrival> waiting;
  for (const auto& arriving : busDevices) arriving->Arrive();  // a device of a world file powers up as described
  std::lock_guard lock(mutex_);
  std::swap(cameras_, cameras);
  for (const auto& leaving : cameras) leaving->Unplug();
  std::swap(busDevices_, busDevices);
  for (const auto& leaving : busDevices) leaving->Leave();
  std::swap(arrivals_, waiting);
  std::map<std::string, std::shared_ptr<BusDevice>> departed;
  std::swap(departed_, departed);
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

bool World::Detach(const std::string& id) {
  const bool camera = DetachIf(WithId(id));
  std::shared_ptr<BusDevice> device = BusDeviceOf(id);
  return (device && Detach(*device)) || camera;
}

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
  Arrived();
  if (!topology_) topology_ = std::make_shared<const UsbTree>(cameras_, busDevices_, hostControllers_);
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

void World::Attach(std::shared_ptr<BusDevice> device, std::chrono::milliseconds after) {
  std::function<void()> then;
  if (after.count() <= 0) then = device->Arrive();
  std::unique_lock lock(mutex_);
  Arrived();
  std::shared_ptr<BusDevice> replaced;
  const auto same = std::find_if(busDevices_.begin(), busDevices_.end(),
                                 [&](const std::shared_ptr<BusDevice>& d) { return d->Id() == device->Id(); });
  if (same != busDevices_.end()) {
    replaced = std::move(*same);
    replaced->Leave();
    busDevices_.erase(same);
  }
  std::erase_if(arrivals_, [&](const Arrival& a) { return a.device->Id() == device->Id(); });
  departed_.erase(device->Id());
  if (after.count() <= 0) {
    busDevices_.push_back(std::move(device));
  } else {
    arrivals_.push_back({std::chrono::steady_clock::now() + DeviceTime(after), device});
  }
  topology_.reset();
  lock.unlock();
  if (then) then();
}

bool World::Detach(const BusDevice& device) {
  std::shared_ptr<BusDevice> replaced;  // dies outside the lock
  std::unique_lock lock(mutex_);
  const auto waiting =
      std::find_if(arrivals_.begin(), arrivals_.end(), [&](const Arrival& a) { return a.device.get() == &device; });
  if (waiting != arrivals_.end()) {
    const std::shared_ptr<BusDevice> leaving = std::move(waiting->device);
    arrivals_.erase(waiting);
    lock.unlock();
    return true;
  }
  const auto found = std::find_if(busDevices_.begin(), busDevices_.end(),
                                  [&](const std::shared_ptr<BusDevice>& d) { return d.get() == &device; });
  if (found == busDevices_.end()) return false;
  const std::shared_ptr<BusDevice> leaving = std::move(*found);
  leaving->Leave();
  busDevices_.erase(found);
  std::swap(departed_[leaving->Id()], replaced);
  departed_[leaving->Id()] = leaving;
  topology_.reset();
  lock.unlock();
  return true;
}

std::shared_ptr<BusDevice> World::BusDeviceOf(const std::string& id) const {
  std::lock_guard lock(mutex_);
  Arrived();
  for (const auto& device : busDevices_) {
    if (device->Id() == id) return device;
  }
  for (const Arrival& arrival : arrivals_) {
    if (arrival.device->Id() == id) return arrival.device;
  }
  const auto departed = departed_.find(id);
  return departed == departed_.end() ? nullptr : departed->second;
}

std::vector<std::shared_ptr<BusDevice>> World::BusDevices() const {
  std::lock_guard lock(mutex_);
  Arrived();
  return busDevices_;
}

void World::Arrived() const {
  const auto now = std::chrono::steady_clock::now();
  const auto due =
      std::stable_partition(arrivals_.begin(), arrivals_.end(), [&](const Arrival& a) { return a.at > now; });
  if (due == arrivals_.end()) return;
  for (auto arrival = due; arrival != arrivals_.end(); ++arrival) {
    arrival->device->Arrive();  // a first arrival only powers up: nothing follows it
    busDevices_.push_back(std::move(arrival->device));
  }
  arrivals_.erase(due, arrivals_.end());
  topology_.reset();
}

void World::Changed() {
  std::lock_guard lock(mutex_);
  topology_.reset();
}

void World::EnterProgramMode(const std::string& cameraId) {
  const std::shared_ptr<UvcCamera> camera = Device(cameraId);
  if (!camera) return;
  const SimCamera description = camera->Description();
  if (!DetachIf(WithId(cameraId))) return;
  if (description.programMode.never) return;
  std::shared_ptr<BusDevice> device = MakeProgramModeDevice(description);
  if (!device) return;
  const std::optional<uint32_t> delay = description.programMode.delayMs;
  const std::chrono::milliseconds after = delay ? std::chrono::milliseconds(*delay) : device->RestartTime();
  Attach(std::move(device), after);
}

void World::ReturnCamera(const BusDevice& device, SimCamera camera) {
  if (Detach(device)) Attach(std::move(camera));
}

}  // namespace winsim
