// An I2C device with faults injected on its wire: a wrapper that a fault plan steers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include <winsim/FaultPlan.h>
#include <winsim/I2cRequest.h>

#include "UnplugSwitch.h"
#include "i2c/I2cDevice.h"

namespace winsim {

// Passes transactions to the wrapped device unless the plan strikes them. A stall (the address not acknowledged) or
// a time-out never reaches the device; a short answer lets the device drive only `bytes` of the read (the rest read
// 0xFF); corruption flips bytes of the read, or of the write the device receives when nothing is read; power loss
// passes the first `bytes` of the write as a transaction of its own, then unplugs, and the host sees the next byte
// unacknowledged. After an unplug every transaction finds its address unacknowledged. Thread-safe: the plan has its
// own lock, the device its own; a hung transaction waits on its gate holding neither.
class FaultyI2cDevice final : public I2cDevice {
 public:
  // `address` is where the device sits, for the plan's predicates.
  FaultyI2cDevice(uint8_t address, std::shared_ptr<I2cDevice> device, std::shared_ptr<FaultPlan<I2cRequest>> plan,
                  std::function<void()> unplug = {});

  I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

 private:
  I2cResult Strike(const Fault& fault, std::span<const uint8_t> write, std::span<uint8_t> read);

  const uint8_t address_;
  const std::shared_ptr<I2cDevice> device_;
  const std::shared_ptr<FaultPlan<I2cRequest>> plan_;
  UnplugSwitch unplug_;
};

}  // namespace winsim
