// The module's flash: sectors, NOR rules and faults.
#include <winsim/ModuleFlash.h>

#include <algorithm>
#include <stdexcept>

namespace winsim {

// Cells start erased at 0xFF. A size of 0, or one that is not a whole number of sectors, is
// refused.
ModuleFlash::ModuleFlash(uint32_t size) : cells_(size, 0xFF) {
  if (size == 0 || size % kSectorSize != 0) throw std::invalid_argument("a flash holds whole 1 KiB sectors");
}

// Each counted operation takes the next index from 0, whether a fault follows or not.
std::optional<Fault> ModuleFlash::Count(FlashRequest::Kind kind, uint32_t address, uint32_t length) {
  return faults_.Next({kind, address, length, operations_++});
}

ModuleFlash::Outcome ModuleFlash::Erase(uint32_t first, uint32_t last) {
  std::lock_guard lock(mutex_);
  // Since first <= last, checking last alone bounds the range. A refused request is not counted.
  if (first > last || !InFlash(last, 1)) return Outcome::kRefused;
  // The range widens to whole sectors: first 0x410 and last 0x7FF erase 0x400..0x7FF, while first
  // 0x3FF and last 0x400 erase 0x000..0x7FF.
  const uint32_t begin = first / kSectorSize * kSectorSize;
  const uint32_t end = (last / kSectorSize + 1) * kSectorSize;
  const std::optional<Fault> fault = Count(FlashRequest::Kind::kErase, begin, end - begin);
  const std::span<uint8_t> cells = std::span(cells_).subspan(begin, end - begin);
  // A time-out leaves every cell as it was.
  if (fault && fault->effect == FaultEffect::kTimeout) return Outcome::kTimeout;
  if (fault && fault->effect == FaultEffect::kPowerLoss) {
    // A power loss erases only the range's first sector.
    std::fill_n(cells.begin(), kSectorSize, 0xFF);
    return Outcome::kPowerLoss;
  }
  std::fill(cells.begin(), cells.end(), 0xFF);
  // Corruption is applied to the freshly erased cells.
  if (fault && fault->effect == FaultEffect::kCorrupt) fault->CorruptBytes(cells);
  return Outcome::kDone;
}

ModuleFlash::Outcome ModuleFlash::Program(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address, bytes.size())) return Outcome::kRefused;
  const std::span<uint8_t> cells = std::span(cells_).subspan(address, bytes.size());
  // Programming needs erased cells: any byte other than 0xFF in the target refuses the whole
  // request before it is counted.
  if (!std::all_of(cells.begin(), cells.end(), [](uint8_t cell) { return cell == 0xFF; })) return Outcome::kRefused;
  const std::optional<Fault> fault = Count(FlashRequest::Kind::kProgram, address, static_cast<uint32_t>(bytes.size()));
  if (fault && fault->effect == FaultEffect::kTimeout) return Outcome::kTimeout;
  if (fault && fault->effect == FaultEffect::kPowerLoss) {
    // A power loss programs the first half, rounded down: of 5 bytes, 2 are written.
    std::copy_n(bytes.begin(), bytes.size() / 2, cells.begin());
    return Outcome::kPowerLoss;
  }
  std::copy(bytes.begin(), bytes.end(), cells.begin());
  if (fault && fault->effect == FaultEffect::kCorrupt) fault->CorruptBytes(cells);
  return Outcome::kDone;
}

ModuleFlash::Outcome ModuleFlash::Read(uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address, out.size())) return Outcome::kRefused;
  const std::optional<Fault> fault = Count(FlashRequest::Kind::kRead, address, static_cast<uint32_t>(out.size()));
  if (fault && fault->effect == FaultEffect::kTimeout) return Outcome::kTimeout;
  // On a time-out or a power loss, out is left untouched.
  if (fault && fault->effect == FaultEffect::kPowerLoss) return Outcome::kPowerLoss;
  std::copy_n(cells_.begin() + address, out.size(), out.begin());
  if (fault && fault->effect == FaultEffect::kCorrupt) fault->CorruptBytes(out);
  return Outcome::kDone;
}

std::vector<uint8_t> ModuleFlash::Peek(uint32_t address, uint32_t count) const {
  std::lock_guard lock(mutex_);
  // Peek and Load neither count operations nor consult faults, and Load also skips the erased-cell
  // rule.
  if (!InFlash(address, count)) throw std::invalid_argument("a peek past the flash's end");
  return {cells_.begin() + address, cells_.begin() + address + count};
}

void ModuleFlash::Load(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (!InFlash(address, bytes.size())) throw std::invalid_argument("a load past the flash's end");
  std::copy(bytes.begin(), bytes.end(), cells_.begin() + address);
}

uint32_t ModuleFlash::Operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

}  // namespace winsim
