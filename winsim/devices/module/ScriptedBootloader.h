// A bootloader face that speaks no protocol: its replies are a script's bytes in order, as a fuzzer gives them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "Bootloader.h"

namespace winsim {

// The replies of SimKoraModule::scriptedReplies, consumed across the module's bootloader entries. Not thread-safe:
// the module serialises its transactions.
class ReplyScript {
 public:
  explicit ReplyScript(std::shared_ptr<const Blob> bytes) : bytes_(std::move(bytes)) {}

  // Fills `out` with the next bytes; false, and the script ended, when fewer are left.
  bool Take(std::span<uint8_t> out);

 private:
  const std::shared_ptr<const Blob> bytes_;
  std::size_t next_ = 0;
};

// Takes every write whole; answers a read with the script's next bytes, and refuses it (no acknowledgement of the
// address) once the script cannot fill it. The flash is never touched.
class ScriptedBootloader final : public Bootloader {
 public:
  ScriptedBootloader(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings,
                     std::shared_ptr<ReplyScript> script)
      : Bootloader(std::move(flash), settings), script_(std::move(script)) {}

  Answer Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

 private:
  const std::shared_ptr<ReplyScript> script_;
};

}  // namespace winsim
