// A USB device with faults injected on its wire.
#include "FaultyUsbDevice.h"

#include <algorithm>
#include <vector>

namespace winsim {

FaultyUsbDevice::FaultyUsbDevice(std::shared_ptr<UsbDevice> device, std::shared_ptr<FaultPlan<UsbRequest>> plan,
                                 std::function<void()> unplug, std::optional<std::chrono::milliseconds> limit)
    : device_(std::move(device)), plan_(std::move(plan)), unplug_(std::move(unplug)), limit_(limit) {}

UsbTransfer FaultyUsbDevice::ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data) {
  // The request records the data buffer's size as the length the plan's predicates see.
  const UsbRequest request{UsbRequest::Kind::kControl, setup, 0, static_cast<uint32_t>(data.size())};
  return Apply(request, data, [&](std::span<uint8_t> stage) {
    SetupPacket sent = setup;
    // The setup is copied with its length set to the stage's size, so a shortened data stage is
    // announced consistently to the device.
    sent.length = static_cast<uint16_t>(stage.size());
    return device_->ControlTransfer(sent, stage);
  });
}

UsbTransfer FaultyUsbDevice::BulkTransfer(uint8_t endpoint, std::span<uint8_t> data) {
  const UsbRequest request{UsbRequest::Kind::kBulk, {}, endpoint, static_cast<uint32_t>(data.size())};
  return Apply(request, data, [&](std::span<uint8_t> stage) { return device_->BulkTransfer(endpoint, stage); });
}

UsbTransfer FaultyUsbDevice::Apply(const UsbRequest& request, std::span<uint8_t> data, const Pass& pass) {
  // Checked before the plan, so transfers after an unplug never count toward schedules.
  if (unplug_.Unplugged()) return {UsbStatus::kNoDevice, 0};
  const std::optional<Fault> fault = plan_->Next(request);
  return fault ? Strike(*fault, request.In(), data, pass) : pass(data);
}

UsbTransfer FaultyUsbDevice::Strike(const Fault& fault, bool in, std::span<uint8_t> data, const Pass& pass) {
  // The cut is the smaller of `bytes` and the buffer's size.
  const std::size_t cut = std::min<std::size_t>(fault.bytes, data.size());
  switch (fault.effect) {
    case FaultEffect::kStall:
    case FaultEffect::kResult:
    case FaultEffect::kNoSample: return {UsbStatus::kStall, 0};
    case FaultEffect::kTimeout: return {UsbStatus::kTimeout, 0};
    // Without a limit, Wait's return decides alone; a false return times out without reaching the
    // device.
    case FaultEffect::kHang: return fault.Wait(limit_) ? pass(data) : UsbTransfer{UsbStatus::kTimeout, 0};
    case FaultEffect::kShortAnswer: {
      if (!in) return pass(data.first(cut));
      // The device fills a full-size scratch buffer; at most `bytes` of it are copied, and the
      // rest of `data` keeps what it held. For example, with a 64-byte buffer, bytes 8, and 18
      // bytes returned, the length becomes 8.
      std::vector<uint8_t> answer(data.size());
      UsbTransfer transfer = pass(answer);
      transfer.length = std::min<uint32_t>(transfer.length, fault.bytes);
      std::copy_n(answer.begin(), transfer.length, data.begin());
      return transfer;
    }
    case FaultEffect::kCorrupt: {
      if (in) {
        const UsbTransfer transfer = pass(data);
        // The min guards against a reported length larger than the buffer.
        fault.CorruptBytes(data.first(std::min<std::size_t>(transfer.length, data.size())));
        return transfer;
      }
      std::vector<uint8_t> sent(data.begin(), data.end());
      fault.CorruptBytes(sent);
      return pass(sent);
    }
    case FaultEffect::kPowerLoss:
      // Only an OUT stage with a nonzero cut reaches the device. Its answer is discarded, and the
      // fallthrough unplugs it.
      if (!in && cut > 0) pass(data.first(cut));
      [[fallthrough]];
    case FaultEffect::kUnplug: unplug_.Unplug(); return {UsbStatus::kNoDevice, 0};
  }
  // This is reached only for an effect value that matches no case above.
  return {UsbStatus::kStall, 0};
}

}  // namespace winsim
