// A USB device on a port of the bus: its identity, its sessions on the bus and its request log.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <winsim/UsbBus.h>

#include "UsbDevice.h"
#include "UsbPort.h"

namespace winsim {

// One request that reached a device on the bus (requests a fault refused on the way never arrive).
struct LoggedRequest {
  SetupPacket setup;
  Blob bytes;             // out: the data received; in: the data answered (none when refused)
  bool accepted = false;  // false: stalled
};

// Thread-safe. The base's lock guards the identity and the log; a derived device guards its own state with its own
// lock (which it may hold while it takes the base's) and never holds it while its reply's follow-up runs (which may
// change the world).
class BusDevice : public UsbDevice, public std::enable_shared_from_this<BusDevice> {
 public:
  explicit BusDevice(UsbIdentity identity);

  const std::string& Id() const { return id_; }
  UsbIdentity Identity() const;
  // Runs `change` on the identity (the id stays).
  void ChangeIdentity(const std::function<void(UsbIdentity&)>& change);

  // False once the device has left the bus; objects still holding it then fail as on an unplugged device.
  bool Present() const { return present_; }
  // A number that grows at each arrival on the bus and each re-enumeration: what was opened in an earlier session
  // finds no device.
  uint64_t Session() const { return session_; }
  bool OnBus(uint64_t session) const { return present_ && session_ == session; }
  // The world's calls: it hands the device its port, through which the device changes the bus; the device arrives
  // (powered up, unless it comes back from re-enumerating by itself) or leaves the bus. The arrival gives what follows
  // the power-up (the firmware it boots turning it into a camera), for the caller to run outside its locks.
  void PlugInto(UsbPort& port) { port_ = &port; }
  std::function<void()> Arrive();
  void Leave() { present_ = false; }
  // How long the device takes from its restart (a camera's switch into it, a re-enumeration) until it is on the bus
  // again, in device time.
  virtual std::chrono::milliseconds RestartTime() const { return {}; }

  std::array<uint8_t, 18> DeviceDescriptor() const override;
  // A device off the bus answers nothing (kNoDevice). Every request that reaches the device is logged, once.
  UsbTransfer ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data) final;

  // The log, in the order the device answered, since it was made or cleared.
  std::vector<LoggedRequest> Requests() const;
  void ClearRequests();

  // The port the world handed the device (one that changes nothing before that).
  UsbPort& Port() const { return *port_; }

 protected:
  // A request's answer, and what follows it once it is answered (a restart, a return to a camera, a switch into a
  // program mode), run outside every device lock.
  struct Reply {
    UsbTransfer transfer;
    std::function<void()> then;
  };
  static Reply Stall() { return {{UsbStatus::kStall, 0}, {}}; }
  static Reply Done(std::size_t length, std::function<void()> then = {}) {
    return {{UsbStatus::kOk, static_cast<uint32_t>(length)}, std::move(then)};
  }
  virtual Reply Answer(const SetupPacket& setup, std::span<uint8_t> data) = 0;
  // The device powers up on its arrival: its own state only; what it gives runs afterwards, outside every lock.
  virtual std::function<void()> PowerUp() { return {}; }
  // Changes the identity without telling the world (during a power-up, which the world runs).
  void SetIdentity(const std::function<void(UsbIdentity&)>& change);
  // The device re-enumerates with a new identity (it runs other firmware): a new session on the same port, after its
  // restart time. Outside the device's own lock.
  void Reenumerate(const std::function<void(UsbIdentity&)>& change);

 private:
  const std::string id_;
  mutable std::mutex mutex_;
  UsbIdentity identity_;
  std::vector<LoggedRequest> log_;
  std::atomic<bool> present_{true};  // from its making until it leaves; the world holds back a later arrival
  std::atomic<uint64_t> session_{0};
  std::atomic<bool> reenumerating_{false};
  std::atomic<UsbPort*> port_;
};

// The device's wire as the host reaches it: through `plan` (when there is one), whose unplug and power loss take the
// device off the bus; a hung transfer ends as timed out once the host's `limit` (none: no limit) has passed.
std::shared_ptr<UsbDevice> BusWire(const std::shared_ptr<BusDevice>& device,
                                   std::shared_ptr<FaultPlan<UsbRequest>> plan,
                                   std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace winsim
