// An I2C device with faults injected on its wire.
#include "FaultyI2cDevice.h"

#include <algorithm>
#include <vector>

namespace winsim {

FaultyI2cDevice::FaultyI2cDevice(uint8_t address, std::shared_ptr<I2cDevice> device,
                                 std::shared_ptr<FaultPlan<I2cRequest>> plan, std::function<void()> unplug)
    : address_(address), device_(std::move(device)), plan_(std::move(plan)), unplug_(std::move(unplug)) {}

I2cResult FaultyI2cDevice::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  // The unplug check comes before the plan, so transactions to an unplugged device never count
  // toward any schedule.
  if (unplug_.Unplugged()) return {I2cStatus::kAddressNack, 0, 0};
  const std::optional<Fault> fault = plan_->Next({address_, write, static_cast<uint32_t>(read.size())});
  return fault ? Strike(*fault, write, read) : device_->Transfer(write, read);
}

I2cResult FaultyI2cDevice::Strike(const Fault& fault, std::span<const uint8_t> write, std::span<uint8_t> read) {
  switch (fault.effect) {
    case FaultEffect::kStall:
    case FaultEffect::kResult:
    // These effects all answer with an address NACK and never reach the device.
    case FaultEffect::kNoSample: return {I2cStatus::kAddressNack, 0, 0};
    case FaultEffect::kTimeout: return {I2cStatus::kTimeout, 0, 0};
    case FaultEffect::kHang: fault.Wait(); return device_->Transfer(write, read);
    case FaultEffect::kShortAnswer: {
      I2cResult result = device_->Transfer(write, read);
      // With a 4-byte read where the device returns 4 and bytes is 2, read[2] and read[3] become
      // 0xFF and result.read becomes 2.
      if (result.read > fault.bytes) {
        std::fill(read.begin() + fault.bytes, read.begin() + result.read, 0xFF);
        result.read = fault.bytes;
      }
      return result;
    }
    case FaultEffect::kCorrupt: {
      if (!read.empty()) {
        const I2cResult result = device_->Transfer(write, read);
        // Only the bytes the device actually returned are flipped.
        fault.CorruptBytes(read.first(result.read));
        return result;
      }
      // The write is copied so the flips never touch the caller's buffer.
      std::vector<uint8_t> sent(write.begin(), write.end());
      fault.CorruptBytes(sent);
      return device_->Transfer(sent, read);
    }
    case FaultEffect::kUnplug: unplug_.Unplug(); return {I2cStatus::kAddressNack, 0, 0};
    case FaultEffect::kPowerLoss: {
      // With a 5-byte write and bytes set to 2, the device receives 2 bytes and the host gets
      // kDataNack. If bytes covers the whole write and nothing is read, the device's own result
      // comes back even though the device is now unplugged.
      const std::span<const uint8_t> passed = write.first(std::min<std::size_t>(fault.bytes, write.size()));
      const I2cResult result = passed.empty() ? I2cResult{} : device_->Transfer(passed, {});
      unplug_.Unplug();
      if (passed.empty()) return {I2cStatus::kAddressNack, 0, 0};
      const bool cut = passed.size() < write.size() || !read.empty();
      return cut ? I2cResult{I2cStatus::kDataNack, result.written, 0} : result;
    }
  }
  // This is reached only for an effect value that matches no case above.
  return {I2cStatus::kAddressNack, 0, 0};
}

}  // namespace winsim
