// The flash of a microcontroller module: 1 KiB sectors under NOR rules, with faults at its operations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <winsim/FaultPlan.h>

namespace winsim {

// One operation the flash is asked for, as a fault plan sees it; `index` counts every operation since power-up of
// the flash object (0-based).
struct FlashRequest {
  enum class Kind { kErase, kProgram, kRead };
  Kind kind = Kind::kErase;
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t index = 0;
};

// Thread-safe: one lock for the cells, the count and the plan's use. Erasing sets whole sectors to 0xFF;
// programming a byte that is not erased is refused before any byte lands. Faults (kPowerLoss, kCorrupt, kTimeout of
// Fault.h) strike by the plan: power loss lands half of a program's bytes or the first sector of an erase; a
// corruption xors the flips into the bytes programmed, erased or read (offsets from the operation's first byte);
// a time-out does nothing.
class ModuleFlash {
 public:
  static constexpr uint32_t kSectorSize = 1024;

  enum class Outcome { kDone, kRefused, kTimeout, kPowerLoss };

  // An erased flash of `size` bytes, a whole number of sectors (else std::invalid_argument).
  explicit ModuleFlash(uint32_t size);

  uint32_t Size() const { return static_cast<uint32_t>(cells_.size()); }

  // Erases the sectors from the one holding `first` to the one holding `last`; refused past the end.
  Outcome Erase(uint32_t first, uint32_t last);
  // Refused past the end or over a byte that is not erased.
  Outcome Program(uint32_t address, std::span<const uint8_t> bytes);
  // Fills `out` from `address` on; refused past the end.
  Outcome Read(uint32_t address, std::span<uint8_t> out);

  // A test's view, bypassing rules, faults and the count.
  std::vector<uint8_t> Peek(uint32_t address, uint32_t count) const;
  void Load(uint32_t address, std::span<const uint8_t> bytes);
  uint32_t Operations() const;
  FaultPlan<FlashRequest>& Faults() { return faults_; }

 private:
  bool InFlash(uint32_t address, uint64_t length) const { return address + length <= cells_.size(); }
  std::optional<Fault> Count(FlashRequest::Kind kind, uint32_t address, uint32_t length);

  FaultPlan<FlashRequest> faults_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> cells_;
  uint32_t operations_ = 0;
};

// A rule that strikes the operation numbered `index` with `fault`.
inline FaultRule<FlashRequest> FlashFaultAt(uint32_t index, Fault fault) {
  return {[index](const FlashRequest& request) { return request.index == index; }, FaultSchedule::Once(),
          std::move(fault)};
}

}  // namespace winsim
