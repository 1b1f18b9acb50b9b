// The process-wide device world.
#include <winsim/World.h>

#include <winsim/Clock.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "BusDevice.h"
#include "UsbPort.h"
#include "UsbTree.h"
#include "UvcCamera.h"

namespace winsim {

// Routes every device's callbacks to the singleton world.
class World::Port final : public UsbPort {
 public:
  void Changed() override { Get().TopologyChanged(); }
  bool Reenumerate(const BusDevice& device, std::shared_ptr<BusDevice> next, std::chrono::milliseconds after) override {
    return Get().Reenumerate(device, std::move(next), after);
  }
  bool Left(const BusDevice& device) override { return Get().Detach(device); }
};

// One static port is shared by all devices plugged into the world.
World::Port& World::PortOfDevices() {
  static Port port;
  return port;
}

namespace {

// Matches the device of one id.
auto WithId(const std::string& id) {
  // Captures `id` by reference, so the matcher must not outlive the string it was made from.
  return [&id](const BusDevice& device) { return device.Id() == id; };
}

}  // namespace

// The world is created lazily, on the first call. With WINSIM_WORLD unset, the default world
// loads. The value "empty" leaves the world empty, and any other value is read as a world file
// path. A WorldError prints to stderr and exits with status 2.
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

// Leaves no devices, controller list {0} and the real clock.
void World::Clear() { Replace({}, {0}, FrameClock::kReal); }

// The devices that leave go with `devices`, after the lock is released.
void World::Replace(std::vector<std::shared_ptr<BusDevice>> devices, std::vector<int> controllers, FrameClock clock) {
  std::vector<Arrival> waiting;
  for (const auto& arriving : devices) {
    // Devices are plugged in and powered before the lock is taken.
    arriving->PlugInto(PortOfDevices());
    arriving->Arrive();  // a device of a world file powers up as described
  }
  std::lock_guard lock(mutex_);
  // After the swap, `devices` holds the old devices. Each leaves under the lock, and pending
  // arrivals and departed devices are dropped.
  std::swap(devices_, devices);
  for (const auto& leaving : devices) leaving->Leave();
  std::swap(arrivals_, waiting);
  std::map<std::string, std::shared_ptr<BusDevice>> departed;
  std::swap(departed_, departed);
  hostControllers_ = std::move(controllers);
  topology_.reset();
  frameClock_ = clock;
}

void World::Attach(SimCamera camera) { Attach(std::make_shared<UvcCamera>(std::move(camera))); }

bool World::Detach(const std::string& id) { return Remove(WithId(id)); }

bool World::Detach(const BusDevice& device) {
  return Remove([&](const BusDevice& other) { return &other == &device; });
}

bool World::Remove(const std::function<bool(const BusDevice&)>& match) {
  // Declared before the lock, so both are destroyed after it is released.
  std::shared_ptr<BusDevice> leaving, replaced;  // die outside the lock
  std::lock_guard lock(mutex_);
  // Runs Arrived() first so that arrivals already due count as present devices.
  Arrived();
  const auto waiting =
      std::find_if(arrivals_.begin(), arrivals_.end(), [&](const Arrival& a) { return match(*a.device); });
  // A device still waiting to arrive is only removed from the queue. It is not sent Leave().
  if (waiting != arrivals_.end()) {
    leaving = std::move(waiting->device);
    arrivals_.erase(waiting);
    return true;
  }
  const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return match(*d); });
  if (found == devices_.end()) return false;
  leaving = std::move(*found);
  leaving->Leave();
  devices_.erase(found);
  // The departed device stays findable through BusDeviceOf. Any earlier departed device with the
  // same id moves into `replaced`.
  std::swap(departed_[leaving->Id()], replaced);
  departed_[leaving->Id()] = leaving;
  topology_.reset();
  return true;
}

std::vector<SimCamera> World::Cameras() const {
  std::unique_lock lock(mutex_);
  Arrived();
  // Copies the list under the lock, then reads descriptions after releasing it.
  const std::vector<std::shared_ptr<BusDevice>> devices = devices_;
  lock.unlock();
  std::vector<SimCamera> cameras;
  for (const auto& device : devices) {
    if (const auto camera = std::dynamic_pointer_cast<UvcCamera>(device)) {
      cameras.push_back(camera->StoredDescription());
    }
  }
  return cameras;
}

std::optional<SimCamera> World::Find(const std::string& id) const {
  const std::shared_ptr<UvcCamera> device = Device(id);
  if (!device) return std::nullopt;
  return device->StoredDescription();
}

bool World::Update(const std::string& id, const std::function<void(SimCamera&)>& change) {
  const std::shared_ptr<UvcCamera> device = Device(id);
  if (!device) return false;
  // The camera's description is changed without the world's lock held.
  device->Change(change);
  std::lock_guard lock(mutex_);
  topology_.reset();  // the change may move or rename the device
  return true;
}

std::shared_ptr<UvcCamera> World::Device(const std::string& id) const {
  std::lock_guard lock(mutex_);
  Arrived();
  // Finds present devices only. A non-camera with the id gives null through the cast.
  const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return WithId(id)(*d); });
  return found == devices_.end() ? nullptr : std::dynamic_pointer_cast<UvcCamera>(*found);
}

std::shared_ptr<const UsbTree> World::Topology() const {
  std::lock_guard lock(mutex_);
  Arrived();
  // The tree is built lazily and cached until some change resets it. Callers keep their shared_ptr
  // to an older snapshot after a reset.
  if (!topology_) topology_ = std::make_shared<const UsbTree>(devices_, hostControllers_);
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
  // A delay of zero or less attaches now. Otherwise the device is told to Leave and then queued.
  const bool now = after.count() <= 0;
  const std::string id = device->Id();
  device->PlugInto(PortOfDevices());
  std::function<void()> then;
  if (now) {
    then = device->Arrive();
  } else {
    device->Leave();  // until it arrives
  }
  std::shared_ptr<BusDevice> replaced;  // dies outside the lock
  std::unique_lock lock(mutex_);
  Arrived();
  const auto same = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->Id() == id; });
  if (same != devices_.end()) {
    replaced = std::move(*same);
    // A device with the same id is replaced and told to Leave, unless it is the very object being
    // attached.
    if (replaced != device) replaced->Leave();
  }
  // Also drops any pending arrival with the same id and forgets any departed device with the same
  // id.
  std::erase_if(arrivals_, [&](const Arrival& a) { return a.device->Id() == id; });
  departed_.erase(id);
  if (!now) {
    if (same != devices_.end()) devices_.erase(same);
    // A delayed device is taken out of devices_ entirely and arrives DeviceTime(after) later.
    arrivals_.push_back({std::chrono::steady_clock::now() + DeviceTime(after), std::move(device)});
  } else if (same != devices_.end()) {
    *same = std::move(device);  // in the replaced device's place
  } else {
    devices_.push_back(std::move(device));
  }
  topology_.reset();
  lock.unlock();
  // The continuation Arrive returned runs only after the lock is released.
  if (then) then();
}

// Searches present devices first, then pending arrivals, then departed devices.
std::shared_ptr<BusDevice> World::BusDeviceOf(const std::string& id) const {
  std::lock_guard lock(mutex_);
  Arrived();
  for (const auto& device : devices_) {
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
  std::vector<std::shared_ptr<BusDevice>> devices = devices_;
  // Cameras are removed from the copy. Pending and departed devices are never included.
  std::erase_if(devices, [](const auto& device) { return std::dynamic_pointer_cast<UvcCamera>(device) != nullptr; });
  return devices;
}

// A const method that still changes arrivals_, devices_ and topology_, so every caller must hold
// mutex_.
void World::Arrived() const {
  const auto now = std::chrono::steady_clock::now();
  // stable_partition keeps devices not yet due at the front and moves due ones to the back, still
  // in queue order, so they arrive in that order.
  const auto due =
      std::stable_partition(arrivals_.begin(), arrivals_.end(), [&](const Arrival& a) { return a.at > now; });
  if (due == arrivals_.end()) return;
  for (auto arrival = due; arrival != arrivals_.end(); ++arrival) {
    arrival->device->Arrive();  // a first arrival only powers up: nothing follows it
    devices_.push_back(std::move(arrival->device));
  }
  arrivals_.erase(due, arrivals_.end());
  topology_.reset();
}

void World::TopologyChanged() {
  std::lock_guard lock(mutex_);
  topology_.reset();
}

// Returns false, and attaches nothing, when `device` is not in the world. Otherwise `next`, if
// given, is attached after the delay.
bool World::Reenumerate(const BusDevice& device, std::shared_ptr<BusDevice> next, std::chrono::milliseconds after) {
  if (!Detach(device)) return false;
  if (next) Attach(std::move(next), after);
  return true;
}

}  // namespace winsim
