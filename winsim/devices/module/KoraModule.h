// A microcontroller module with flash and a resident bootloader: its application (the register model), its
// bootloader, and which of them answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <winsim/ModuleDescription.h>

#include "Bootloader.h"
#include "Microcontroller.h"
#include "ScriptedBootloader.h"

namespace winsim {

// The faces of SimKoraModule (World.h). Power loss in a flash operation leaves the module silent (every address
// unacknowledged) until it is built again, as when its camera is re-plugged. Thread-safe: one lock serialises the
// bootloader's transactions and the face; the application answers under its own lock.
class KoraModule : public std::enable_shared_from_this<KoraModule> {
 public:
  // The module as it answers at one address of the bus.
  class Port final : public I2cDevice {
   public:
    Port(std::shared_ptr<KoraModule> module, uint8_t address) : module_(std::move(module)), address_(address) {}
    I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override {
      return module_->Transfer(address_, write, read);
    }
    KoraModule& Module() const { return *module_; }

   private:
    const std::shared_ptr<KoraModule> module_;
    const uint8_t address_;
  };

  // Powers up from the description's flash; throws std::invalid_argument without a flash of the type's size.
  explicit KoraModule(const SimI2cDevice& description);

  // The addresses the module answers at, each with its port.
  std::vector<std::pair<uint8_t, std::shared_ptr<I2cDevice>>> Ports();
  const std::shared_ptr<Microcontroller>& Application() const { return application_; }
  // Selector 12 of the bridge: 1 resets into the bootloader, 0 runs the application when one is present.
  void SetBootloaderMode(uint8_t mode);
  bool InBootloader() const;

 private:
  enum class Face { kApplication, kBootloader, kSilent };

  I2cResult Transfer(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read);
  // Runs the application when one is present, else a fresh bootloader (lock held).
  void Boot();
  // Boot, and an application that starts from the bootloader takes its restart time, silent (lock held).
  void Restart();
  void EnterBootloader();
  bool ApplicationPresent() const;

  const SimKoraModule settings_;
  const uint8_t address_;
  const std::shared_ptr<Microcontroller> application_;

  mutable std::mutex mutex_;
  Face face_ = Face::kApplication;
  std::unique_ptr<Bootloader> bootloader_;
  std::chrono::steady_clock::time_point startedAt_{};  // the application answers from then on
  bool gated_ = false;                                 // and once the restart gate opens
  uint32_t ignoredEntries_;
  const std::shared_ptr<ReplyScript> script_;  // with scripted replies
};

}  // namespace winsim
