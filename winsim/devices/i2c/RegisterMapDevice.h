// An I2C device of byte registers at big-endian addresses, read and written with an auto-incrementing address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "I2cDevice.h"

namespace winsim {

// A write sends the register address (1 or 2 bytes, big-endian), then data stored at consecutive registers; a read
// answers from the current address onwards. The address persists between transactions. Derived devices hook chosen
// registers in their constructor. Thread-safe: one lock per device, held for a whole transaction and in the hooks.
class RegisterMapDevice : public I2cDevice {
 public:
  // What the address does past the last register.
  enum class End {
    kWrap,    // back to register 0; an address beyond the map selects address modulo the map's size
    kRefuse,  // an address or data byte beyond the map is not acknowledged; a read there answers nothing (0xFF)
  };

  I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

  // The stored byte of `reg`, bypassing hooks (a test's or the world's view of the device).
  uint8_t Peek(uint32_t reg) const;
  // Sets the stored byte of `reg`, bypassing hooks (the device's own state changing, such as a status bit).
  void Poke(uint32_t reg, uint8_t value);
  // Every stored byte, from register 0 on, bypassing hooks.
  std::vector<uint8_t> Contents() const;

 protected:
  // What a register does instead of plain storage. Both run with the device's lock held.
  struct Hook {
    std::function<uint8_t(uint32_t reg)> read;               // what a read answers; none: the stored byte
    std::function<bool(uint32_t reg, uint8_t value)> write;  // takes a byte, false refuses it; none: stores it
  };

  // Registers 0 .. size-1, all zero; `addressWidth` is 1 or 2 (else std::invalid_argument).
  RegisterMapDevice(uint8_t addressWidth, uint32_t size, End end);

  // Makes writes wrap inside pages of `size` bytes (a power of two), as an EEPROM's page buffer does: the byte
  // after a page's last goes to the page's first. Reads still run on across pages. For constructors.
  void SetWritePage(uint32_t size) { writePage_ = size; }
  // Installs `hook` at `reg`; for constructors of derived devices, before the device is shared.
  void SetHook(uint32_t reg, Hook hook);
  // A register that refuses writes.
  static Hook ReadOnly();
  // A register that reads as its stored byte, then holds zero.
  Hook ClearOnRead();

  // Runs `change` with the device's lock held, as hooks run: the device's own state changing between transactions.
  void Locked(const std::function<void()>& change);

  // The stored bytes, for hooks (lock held).
  uint8_t Stored(uint32_t reg) const { return registers_.at(reg); }
  void Store(uint32_t reg, uint8_t value) { registers_.at(reg) = value; }

 private:
  uint8_t ReadByte(uint32_t reg);
  bool WriteByte(uint32_t reg, uint8_t value);
  void Advance();
  void AdvanceWrite();
  bool InMap() const { return address_ < registers_.size(); }

  const uint8_t addressWidth_;
  const End end_;
  std::map<uint32_t, Hook> hooks_;
  uint32_t writePage_ = 0;  // none

  mutable std::mutex mutex_;
  std::vector<uint8_t> registers_;
  uint32_t address_ = 0;  // the current address: where the next data byte goes or the next read comes from
};

}  // namespace winsim
