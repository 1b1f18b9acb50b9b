// The FX3 chip's memories.
#include "Fx3Media.h"

#include <algorithm>

#include <winsim/Fx3Image.h>

namespace winsim {

namespace {

constexpr uint32_t kSystemRam = 0x40000000;
constexpr uint32_t kSystemRamSize = 0x80000;
constexpr uint32_t kInstructionRamSize = 0x4000;

// Sums in 64 bits so address + count cannot wrap: base 0, size 0x4000 takes address 0x3FFE with
// count 2 but not with count 3.
bool Within(uint64_t address, std::size_t count, uint64_t base, uint64_t size) {
  return address >= base && address + count <= base + size;
}

}  // namespace

bool ChipRam::Holds(uint32_t address, std::size_t count) {
  return Within(address, count, kSystemRam, kSystemRamSize) || Within(address, count, 0, kInstructionRamSize);
}

// Does not check Holds itself; operator[] makes a zeroed page on first touch, and the `written`
// bit lets WrittenCrc skip bytes never written.
void ChipRam::Write(uint32_t address, std::span<const uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    Page& page = pages_[at / kPage];
    page.bytes[at % kPage] = bytes[i];
    page.written.set(at % kPage);
  }
}

// find never creates a page, so a read leaves pages_ unchanged; a byte on a missing page reads 0.
void ChipRam::Read(uint32_t address, std::span<uint8_t> bytes) const {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    const auto page = pages_.find(at / kPage);
    bytes[i] = page == pages_.end() ? 0 : page->second.bytes[at % kPage];
  }
}

// The map yields pages, and the inner loop bytes, in ascending address; unwritten bytes are
// skipped entirely, and only written bytes inside the hole are fed as 0.
uint32_t ChipRam::WrittenCrc(uint32_t hole) const {
  uint32_t crc = 0;
  for (const auto& [number, page] : pages_) {
    for (uint32_t i = 0; i < kPage; ++i) {
      if (!page.written.test(i)) continue;
      const uint64_t at = uint64_t{number} * kPage + i;
      const uint8_t byte = at >= hole && at < uint64_t{hole} + 4 ? 0 : page.bytes[i];
      crc = Fx3Crc32(&byte, 1, crc);
    }
  }
  return crc;
}

// Above 64 KB a device takes select bits 0-1, and bit 2 picks its upper 64 KB; otherwise bits 0-2
// pick the device. E.g. size 0x20000, select 5, offset 0x10 gives device 1, within 0x10010, linear
// 0x30010.
std::optional<uint64_t> EepromBank::Linear(uint16_t select, uint32_t offset) const {
  const bool large = deviceSize_ > 0x10000;
  const uint64_t device = large ? (select & 3u) : (select & 7u);
  const uint64_t within = large ? ((select & 4u) != 0 ? 0x10000u : 0u) + offset : offset;
  if (within >= deviceSize_) return std::nullopt;
  const uint64_t at = device * deviceSize_ + within;
  if (at >= bytes_.size()) return std::nullopt;
  return at;
}

// Checks only the first and last byte; both use one select, so every byte between them lies in the
// same device and is contiguous in bytes_.
bool EepromBank::Write(uint16_t select, uint16_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return true;
  const auto first = Linear(select, offset);
  const auto last = Linear(select, offset + static_cast<uint32_t>(bytes.size()) - 1);
  if (!first || !last) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(*first));
  return true;
}

bool EepromBank::Read(uint16_t select, uint16_t offset, std::span<uint8_t> bytes) const {
  if (bytes.empty()) return true;
  const auto first = Linear(select, offset);
  const auto last = Linear(select, offset + static_cast<uint32_t>(bytes.size()) - 1);
  if (!first || !last) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(*first), bytes.size(), bytes.begin());
  return true;
}

std::optional<uint8_t> EepromBank::At(uint64_t at) const {
  if (at >= bytes_.size()) return std::nullopt;
  return bytes_[at];
}

// Without a poll count, busy_ stays 0 and erased_ alone keeps Busy() true.
bool SpiNorFlash::Erase(uint16_t sector) {
  const uint64_t start = uint64_t{sector} * kSector;
  if (start + kSector > bytes_.size()) return false;
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(start), kSector, 0xFF);
  busy_ = busyPolls_.value_or(0);
  erased_ = true;
  return true;
}

// With busyPolls 2, the polls after an erase read 1, 1, then 0; with busyPolls 0 the first poll
// reads 0.
uint8_t SpiNorFlash::Poll() {
  if (!Busy()) return 0;
  if (busy_ > 0) --busy_;
  return 1;
}

// AND can only clear bits: 0xFF & 0x5A gives 0x5A, and then writing 0xA5 over it gives 0x00.
bool SpiNorFlash::WritePage(uint16_t page, std::span<const uint8_t> bytes) {
  const uint64_t start = uint64_t{page} * kPage;
  if (Busy() || start + bytes.size() > bytes_.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[start + i] &= bytes[i];
  return true;
}

std::optional<uint8_t> SpiNorFlash::At(uint64_t at) const {
  if (at >= bytes_.size()) return std::nullopt;
  return bytes_[at];
}

}  // namespace winsim
