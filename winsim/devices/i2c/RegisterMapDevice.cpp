// Byte registers at big-endian auto-incrementing addresses, with hooks for registers that do more than store.
#include "RegisterMapDevice.h"

#include <algorithm>
#include <stdexcept>

namespace winsim {

RegisterMapDevice::RegisterMapDevice(uint8_t addressWidth, uint32_t size, End end)
    : addressWidth_(addressWidth), end_(end), registers_(size) {
  if (addressWidth != 1 && addressWidth != 2) throw std::invalid_argument("register addresses are 1 or 2 bytes wide");
  // The limit is 1 << 8 = 256 for width 1 and 65536 for width 2. The width is checked first, so
  // the shift is never more than 16.
  if (size == 0 || size > (1u << (8 * addressWidth))) {
    throw std::invalid_argument("a register map holds 1 to 2^(8 * address width) registers");
  }
}

void RegisterMapDevice::SetHook(uint32_t reg, Hook hook) { hooks_[reg] = std::move(hook); }

RegisterMapDevice::Hook RegisterMapDevice::ReadOnly() {
  // With a null read, a read answers the stored byte. The write always returns false, so Transfer
  // answers a data NACK for any byte written here.
  return {nullptr, [](uint32_t, uint8_t) { return false; }};
}

RegisterMapDevice::Hook RegisterMapDevice::ClearOnRead() {
  // This runs inside Transfer with the lock held, so it uses Stored and Store rather than Peek and
  // Poke, which take the same mutex.
  return {[this](uint32_t reg) {
            const uint8_t value = Stored(reg);
            Store(reg, 0);
            return value;
          },
          nullptr};
}

uint8_t RegisterMapDevice::Peek(uint32_t reg) const {
  std::lock_guard lock(mutex_);
  return Stored(reg);
}

void RegisterMapDevice::Poke(uint32_t reg, uint8_t value) {
  std::lock_guard lock(mutex_);
  Store(reg, value);
}

std::vector<uint8_t> RegisterMapDevice::Contents() const {
  std::lock_guard lock(mutex_);
  return registers_;
}

void RegisterMapDevice::Locked(const std::function<void()>& change) {
  std::lock_guard lock(mutex_);
  change();
}

I2cResult RegisterMapDevice::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  std::lock_guard lock(mutex_);
  I2cResult result;
  if (write.size() >= addressWidth_) {
    uint32_t address = 0;
    // The address bytes are assembled big-endian. For example, with width 2, the bytes 0x12 0x34
    // give 0x1234; under kWrap in a 0x100 map that selects 0x34.
    for (std::size_t i = 0; i < addressWidth_; ++i) address = address << 8 | write[i];
    // The NACK falls on the last address byte, so `written` counts only the address bytes before
    // it.
    if (end_ == End::kRefuse && address >= registers_.size()) return {I2cStatus::kDataNack, addressWidth_ - 1u, 0};
    address_ = address % registers_.size();
    result.written = addressWidth_;
    for (const uint8_t value : write.subspan(addressWidth_)) {
      // InMap can fail only under kRefuse, once the address has run past the last register. A
      // refused or unmapped byte stops the write and skips the read phase.
      if (!InMap() || !WriteByte(address_, value)) return {I2cStatus::kDataNack, result.written, 0};
      ++result.written;
      AdvanceWrite();
    }
  } else {
    result.written = static_cast<uint32_t>(write.size());  // an incomplete address is acknowledged and ignored
  }
  for (uint8_t& value : read) {
    if (!InMap()) break;
    value = ReadByte(address_);
    ++result.read;
    Advance();
  }
  // Read bytes the device could not supply are filled with 0xFF.
  std::fill(read.begin() + result.read, read.end(), 0xFF);
  return result;
}

uint8_t RegisterMapDevice::ReadByte(uint32_t reg) {
  const auto hook = hooks_.find(reg);
  return hook != hooks_.end() && hook->second.read ? hook->second.read(reg) : Stored(reg);
}

bool RegisterMapDevice::WriteByte(uint32_t reg, uint8_t value) {
  const auto hook = hooks_.find(reg);
  if (hook != hooks_.end() && hook->second.write) return hook->second.write(reg, value);
  Store(reg, value);
  return true;
}

void RegisterMapDevice::Advance() {
  ++address_;
  // Under kRefuse the address keeps counting past the end, so InMap turns false and later bytes
  // are refused.
  if (end_ == End::kWrap && address_ == registers_.size()) address_ = 0;
}

void RegisterMapDevice::AdvanceWrite() {
  if (writePage_ == 0) return Advance();
  // The high bits stay and the low bits wrap inside the page. For example, with page 16, address
  // 0x2F goes to 0x20, the page's first byte.
  address_ = (address_ & ~(writePage_ - 1)) | ((address_ + 1) & (writePage_ - 1));
}

}  // namespace winsim
