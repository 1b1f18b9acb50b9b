// A USB device with faults injected on its wire: a wrapper that a fault plan steers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <winsim/FaultPlan.h>
#include <winsim/UsbRequest.h>

#include "UnplugSwitch.h"
#include "usb/UsbDevice.h"

namespace winsim {

// Passes transfers to the wrapped device unless the plan strikes them; the descriptor always passes. A stall or a
// time-out never reaches the device; a short answer reaches it and crosses the wire cut to `bytes` (of the answer,
// or of a host-to-device data stage, which the device then receives shortened); corruption flips bytes of the
// answer, or of the data the device receives; power loss passes the first `bytes` of a host-to-device data stage
// (nothing of a device-to-host one). After an unplug every transfer answers kNoDevice. A hung transfer whose host
// gives up after `limit` times out without reaching the device. Thread-safe: the plan has its own lock, the device
// its own; a hung transfer waits on its gate holding neither.
class FaultyUsbDevice final : public UsbDevice {
 public:
  FaultyUsbDevice(std::shared_ptr<UsbDevice> device, std::shared_ptr<FaultPlan<UsbRequest>> plan,
                  std::function<void()> unplug = {}, std::optional<std::chrono::milliseconds> limit = std::nullopt);

  std::array<uint8_t, 18> DeviceDescriptor() const override { return device_->DeviceDescriptor(); }
  UsbTransfer ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data) override;
  UsbTransfer BulkTransfer(uint8_t endpoint, std::span<uint8_t> data) override;

 private:
  // The wrapped device's transfer of `data` (its length stands for the data stage's).
  using Pass = std::function<UsbTransfer(std::span<uint8_t> data)>;
  UsbTransfer Apply(const UsbRequest& request, std::span<uint8_t> data, const Pass& pass);
  UsbTransfer Strike(const Fault& fault, bool in, std::span<uint8_t> data, const Pass& pass);

  const std::shared_ptr<UsbDevice> device_;
  const std::shared_ptr<FaultPlan<UsbRequest>> plan_;
  UnplugSwitch unplug_;
  const std::optional<std::chrono::milliseconds> limit_;
};

}  // namespace winsim
