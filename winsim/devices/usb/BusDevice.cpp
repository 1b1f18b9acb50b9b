// A USB device on the bus that is not a camera.
#include "BusDevice.h"

#include "faults/FaultyUsbDevice.h"

namespace winsim {

namespace {

// The port of a device no world has attached: nothing it does reaches a bus.
class NoPort final : public UsbPort {
 public:
  // Reports nothing and refuses both re-enumeration and leaving, so a device used before PlugInto
  // changes no bus.
  void Changed() override {}
  bool Reenumerate(const BusDevice&, std::shared_ptr<BusDevice>, std::chrono::milliseconds) override { return false; }
  bool Left(const BusDevice&) override { return false; }
};

UsbPort& Unattached() {
  // One instance is shared by every unattached device and built on first use.
  static NoPort port;
  return port;
}

}  // namespace

// `id_` is declared before `identity_`, so it is read from `identity.id` before the identity is
// moved from.
BusDevice::BusDevice(UsbIdentity identity) : id_(identity.id), identity_(std::move(identity)), port_(&Unattached()) {}

UsbIdentity BusDevice::Identity() const {
  std::lock_guard lock(mutex_);
  return identity_;
}

void BusDevice::SetIdentity(const std::function<void(UsbIdentity&)>& change) {
  std::lock_guard lock(mutex_);
  change(identity_);
  // Restores the id after `change`, so `change` cannot alter it.
  identity_.id = id_;
}

void BusDevice::ChangeIdentity(const std::function<void(UsbIdentity&)>& change) {
  SetIdentity(change);
  // The port is told only after SetIdentity has released the base lock.
  Port().Changed();
}

std::function<void()> BusDevice::Arrive() {
  ++session_;
  present_ = true;
  // `exchange` also clears the flag, so an arrival that ends a re-enumeration skips PowerUp and
  // gives an empty follow-up; later arrivals power up again.
  if (reenumerating_.exchange(false)) return {};
  return PowerUp();
}

void BusDevice::Reenumerate(const std::function<void(UsbIdentity&)>& change) {
  const std::chrono::milliseconds after = RestartTime();
  // With no restart time the device stays on the bus: a new session starts in place, and the port
  // is told of the changed identity.
  if (after.count() <= 0) {
    ++session_;
    ChangeIdentity(change);
    return;
  }
  SetIdentity(change);
  // Set before asking the port, so the arrival it schedules sees it. It is cleared again when the
  // port refuses because the device had already left, so a later arrival powers up.
  reenumerating_ = true;
  if (!Port().Reenumerate(*this, shared_from_this(), after)) reenumerating_ = false;
}

std::array<uint8_t, 18> BusDevice::DeviceDescriptor() const {
  const UsbIdentity identity = Identity();
  // A speed of 3 or more gives the super-speed descriptor. A serial string index is given only
  // when the serial is not empty.
  return MakeDeviceDescriptor({.superSpeed = identity.usb.speed >= 3,
                               .vid = identity.vid,
                               .pid = identity.pid,
                               .bcdDevice = 0x0100,
                               .hasSerial = !identity.serial.empty()});
}

UsbTransfer BusDevice::ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data) {
  if (!present_) return {UsbStatus::kNoDevice, 0};
  // Out data is copied before Answer runs, so the log keeps what the host sent even if Answer
  // writes into `data`.
  const Blob received = setup.In() ? Blob() : Blob(data.begin(), data.end());
  Reply reply = Answer(setup, data);
  {
    std::lock_guard lock(mutex_);
    const bool accepted = reply.transfer.status == UsbStatus::kOk;
    // For an in request the log keeps only the bytes answered, none when the status is not kOk.
    log_.push_back({setup,
                    setup.In() ? Blob(data.begin(), data.begin() + (accepted ? reply.transfer.length : 0)) : received,
                    accepted});
  }
  // The follow-up runs after the lock is released, as the class rule for `then` requires.
  if (reply.then) reply.then();
  return reply.transfer;
}

std::vector<LoggedRequest> BusDevice::Requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void BusDevice::ClearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::shared_ptr<UsbDevice> BusWire(const std::shared_ptr<BusDevice>& device,
                                   std::shared_ptr<FaultPlan<UsbRequest>> plan,
                                   std::optional<std::chrono::milliseconds> limit) {
  // Without a plan the host reaches the device directly. With a plan, the wrapper's callback
  // reports the device's leaving to its port.
  if (!plan) return device;
  BusDevice* raw = device.get();
  return std::make_shared<FaultyUsbDevice>(
      device, std::move(plan), [raw] { raw->Port().Left(*raw); }, limit);
}

}  // namespace winsim
