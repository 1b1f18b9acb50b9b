// What the module's two resident bootloaders share: a transaction's effect on the module, and the count of
// commands that protocol-level faults strike.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <winsim/BootloaderCommand.h>
#include <winsim/FaultPlan.h>
#include <winsim/ModuleDescription.h>

#include <winsim/ModuleFlash.h>
#include "i2c/I2cDevice.h"

namespace winsim {

// Not thread-safe: the module serialises its transactions.
class Bootloader {
 public:
  // What a transaction did beyond its wire result.
  enum class Event { kNone, kStartApplication, kPowerLoss };
  struct Answer {
    I2cResult result;
    Event event = Event::kNone;
  };

  virtual ~Bootloader() = default;
  virtual Answer Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) = 0;

 protected:
  // How long a device that stopped answering holds the host before the host gives up.
  static constexpr std::chrono::milliseconds kTimeoutPause{5};

  Bootloader(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings)
      : flash_(std::move(flash)),
        settings_(settings),
        faults_(settings.faults ? settings.faults->Rules() : std::vector<FaultRule<BootloaderCommand>>{}) {}

  // What a protocol-level fault does to a command: refuses it (a stall) or answers it with a failing status.
  enum class Strike { kNone, kRefuse, kStatus };
  // Counts `command` and gives what the fault it meets does.
  Strike StrikeOf(uint8_t command) {
    const std::optional<Fault> fault = faults_.Next({command});
    if (!fault) return Strike::kNone;
    return fault->effect == FaultEffect::kStall ? Strike::kRefuse : Strike::kStatus;
  }

  // A read that finds the device holding the clock: fails after the pause.
  static I2cResult TimedOut(std::span<const uint8_t> write);

  const std::shared_ptr<ModuleFlash> flash_;
  const SimKoraModule settings_;

 private:
  FaultPlan<BootloaderCommand> faults_;  // counting this entry's commands
};

}  // namespace winsim
