// The FX3 chip's memories as its firmware sees them: RAM by address, the bank of I2C EEPROMs, the SPI NOR flash.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace winsim {

// The chip's RAM: the boot loader takes writes in its system RAM (0x40000000, 512 KB) and its instruction RAM (0, 16
// KB); it remembers which bytes were written. The owner serialises.
class ChipRam {
 public:
  static bool Holds(uint32_t address, std::size_t count);
  void Write(uint32_t address, std::span<const uint8_t> bytes);
  void Read(uint32_t address, std::span<uint8_t> bytes) const;  // unwritten bytes read 0
  // CRC-32 over the written bytes in ascending address, the 4 bytes at `hole` counted as zeros.
  uint32_t WrittenCrc(uint32_t hole) const;
  void Clear() { pages_.clear(); }

 private:
  static constexpr uint32_t kPage = 4096;
  struct Page {
    std::array<uint8_t, kPage> bytes{};
    std::bitset<kPage> written;
  };
  std::map<uint32_t, Page> pages_;  // by address / kPage
};

// Byte-addressed memories that boot the chip: the EEPROM bank, the SPI flash. Erased bytes are 0xFF.
class Fx3Medium {
 public:
  virtual ~Fx3Medium() = default;
  // The byte at linear address `at`, as the chip's boot code reads the medium; none past its end.
  virtual std::optional<uint8_t> At(uint64_t at) const = 0;
};

// I2C EEPROMs on the chip's bus, chosen by a device select; the owner serialises.
class EepromBank final : public Fx3Medium {
 public:
  EepromBank(uint32_t deviceSize, uint32_t devices)
      : deviceSize_(deviceSize), bytes_(uint64_t{deviceSize} * devices, 0xFF) {}
  // False (nothing moves) when a byte falls outside the device the select names.
  bool Write(uint16_t select, uint16_t offset, std::span<const uint8_t> bytes);
  bool Read(uint16_t select, uint16_t offset, std::span<uint8_t> bytes) const;
  std::optional<uint8_t> At(uint64_t at) const override;

 private:
  std::optional<uint64_t> Linear(uint16_t select, uint32_t offset) const;
  uint32_t deviceSize_;
  std::vector<uint8_t> bytes_;
};

// SPI NOR flash of 64 KB sectors: an erase sets a sector to 0xFF and keeps the flash busy for some status polls
// (none: for ever); a page write ANDs its bytes in, so a write without its erase shows. The owner serialises.
class SpiNorFlash final : public Fx3Medium {
 public:
  static constexpr uint32_t kSector = 0x10000;
  static constexpr uint32_t kPage = 256;
  SpiNorFlash(uint32_t size, std::optional<uint32_t> busyPolls) : bytes_(size, 0xFF), busyPolls_(busyPolls) {}
  bool Erase(uint16_t sector);
  // The status byte a poll reads: 1 while busy, then 0.
  uint8_t Poll();
  bool Busy() const { return busy_ > 0 || (!busyPolls_ && erased_); }
  bool WritePage(uint16_t page, std::span<const uint8_t> bytes);
  std::optional<uint8_t> At(uint64_t at) const override;

 private:
  std::vector<uint8_t> bytes_;
  std::optional<uint32_t> busyPolls_;
  uint32_t busy_ = 0;
  bool erased_ = false;
};

}  // namespace winsim
