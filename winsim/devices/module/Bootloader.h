// What the module's two resident bootloaders share: a transaction's effect on the module, and the count of
// commands that protocol-level faults strike.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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
      : flash_(std::move(flash)), settings_(settings) {}

  // Counts `command` and gives the fault its count meets, if any.
  std::optional<SimBootloaderFault::Kind> StrikeOf(uint8_t command) {
    const uint32_t count = counts_[command]++;
    for (const SimBootloaderFault& fault : settings_.faults) {
      if (fault.command == command && fault.nth == count) return fault.kind;
    }
    return std::nullopt;
  }

  // A read that finds the device holding the clock: fails after the pause.
  static I2cResult TimedOut(std::span<const uint8_t> write);

  const std::shared_ptr<ModuleFlash> flash_;
  const SimKoraModule settings_;

 private:
  std::map<uint8_t, uint32_t> counts_;
};

}  // namespace winsim
