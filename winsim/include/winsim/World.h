// The simulated machine: the USB devices attached to it, where they hang and the topology they make.
// Tests and host programs drive it; the platform calls of the stand-in read it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <winsim/SimCamera.h>
#include <winsim/WorldError.h>

namespace winsim {

// How cameras' frame intervals pass: in real time, as a live camera's do, or scaled as Sleep is (winsim/Clock.h),
// so that tests reading many frames run fast.
enum class FrameClock { kReal, kScaled };

class UvcCamera;
class UsbTree;
class BusDevice;

// The process-wide device world: the attached devices, each one object with its own state and lock, and an
// immutable snapshot of the topology that handles share until the world changes. Thread-safe; no device request
// takes the world's lock.
class World {
 public:
  // The world of this process. On first use it is loaded from WINSIM_WORLD (a JSON file, or "empty" for no
  // devices) or else from the default world document; a malformed file ends the process with a message naming it.
  static World& Get();

  void Clear();
  // Adds a camera device made from the description, replacing a device with the same id (objects of the replaced
  // device fail as after an unplug). Throws WorldError when wide text holds a unit above 0xFFFF or the hub chain
  // is deeper than USB allows (five external hubs).
  void Attach(SimCamera camera);
  // Takes the device of `id` off the bus (or off its way there); false when none has the id.
  bool Detach(const std::string& id);
  // Copies of the attached cameras' descriptions, in attach order, each as its next power-up finds it: its module's
  // memories (EEPROMs) hold what was written to them, so a camera attached again from it keeps them.
  std::vector<SimCamera> Cameras() const;
  std::optional<SimCamera> Find(const std::string& id) const;
  // Runs `change` on the attached camera's description under the camera's own lock (its id stays); false when no
  // camera has the id.
  bool Update(const std::string& id, const std::function<void(SimCamera&)>& change);

  // For the stand-in's platform calls: the attached camera device of `id` (null when none), and the topology as it
  // stands (shared until the world changes).
  std::shared_ptr<UvcCamera> Device(const std::string& id) const;
  std::shared_ptr<const UsbTree> Topology() const;

  // Host controller numbers present on the machine; the default is {0}.
  void SetHostControllers(std::vector<int> numbers);
  std::vector<int> HostControllers() const;

  // The clock of the frame intervals of streams started from now on; kReal unless set, and again after Clear or a
  // load (whose document may set it).
  void SetFrameClock(FrameClock clock) { frameClock_ = clock; }
  FrameClock GetFrameClock() const { return frameClock_; }

  // Replaces the world by a JSON description; throws WorldError naming `source` and the place of a fault.
  void LoadJson(const std::string& text, const std::string& source = "<text>");
  void LoadFile(const std::string& path);
  void LoadDefault();

  // Every device on a port, a camera too (devices/usb/BusDevice.h; winsim/UsbBus.h for those that are not cameras).
  // Attach replaces a device of the same id (in its place when it arrives at once); the device arrives (powers up)
  // at once or `after` a delay scaled as Sleep.
  void Attach(std::shared_ptr<BusDevice> device, std::chrono::milliseconds after = {});
  // The device of `id`, on the bus, waiting to arrive, or else the last one of the id that left it (until a new
  // world); null when none.
  std::shared_ptr<BusDevice> BusDeviceOf(const std::string& id) const;
  // The devices on the bus that are not cameras, in the order they arrived.
  std::vector<std::shared_ptr<BusDevice>> BusDevices() const;

 private:
  World() = default;
  // Replaces what is attached and the frame clock; takes the lock.
  void Replace(std::vector<std::shared_ptr<BusDevice>> devices, std::vector<int> controllers, FrameClock clock);
  // What the world hands each device it attaches: the device's way to change the bus (devices/usb/UsbPort.h).
  class Port;
  static Port& PortOfDevices();
  // `device` leaves and `next` (if any) comes up on its port `after` a delay: one re-enumeration. False when `device`
  // had left already.
  bool Reenumerate(const BusDevice& device, std::shared_ptr<BusDevice> next, std::chrono::milliseconds after);
  void TopologyChanged();
  // Takes `device` off the bus (or off its way there); false when it had left already.
  bool Detach(const BusDevice& device);
  // Takes the first device `match` finds off its way to the bus, or else off the bus; false when none. Takes the lock.
  bool Remove(const std::function<bool(const BusDevice&)>& match);

  mutable std::mutex mutex_;
  std::vector<int> hostControllers_{0};
  struct Arrival {
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<BusDevice> device;
  };
  // Moves the arrivals that are due onto the bus; under the lock.
  void Arrived() const;
  mutable std::vector<std::shared_ptr<BusDevice>> devices_;  // on the bus, in the order they arrived
  mutable std::vector<Arrival> arrivals_;
  std::map<std::string, std::shared_ptr<BusDevice>> departed_;
  mutable std::shared_ptr<const UsbTree> topology_;        // made on first use after a change
  std::atomic<FrameClock> frameClock_{FrameClock::kReal};  // read by devices, which take no world lock
};

}  // namespace winsim
