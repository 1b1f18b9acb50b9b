// The FX20 USB bridge chip in its programming mode.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <winsim/Fx20Chip.h>
#include <winsim/SimCamera.h>

#include "usb/BusDevice.h"

namespace winsim {

// Vendor requests, from the chip's side: 0xB4 out erases FPGA flash sector wIndex (64 KB, to 0xFF) and 0xB5 in
// (wValue 1) answers its status byte (0: erased); 0xB2 out writes 2048 bytes as block wIndex (NOR: bits only clear,
// so a block written without its erase keeps old zeros) and 0xB3 in reads the block back; 0xA0 out writes RAM at
// wIndex:wValue (0x10000000 to 0x1007FFFF); 0xE0 starts the firmware at 0x10008000, whose role record, when valid,
// brings back the camera the chip came from with the record's version. Anything else stalls. Thread-safe: the chip's
// lock guards its state; the world changes after the answer, outside it.
class Fx20Programmer final : public BusDevice {
 public:
  // `camera`: the camera whose program mode brought the chip up, which camera firmware brings back.
  explicit Fx20Programmer(const SimFx20& chip, std::optional<SimCamera> camera = std::nullopt);

  Blob FpgaFlash(uint32_t offset, std::size_t count) const;
  Blob Ram(uint32_t address, std::size_t count) const;

 protected:
  Reply Answer(const SetupPacket& setup, std::span<uint8_t> data) override;
  std::function<void()> PowerUp() override;

 private:
  // One vendor request: its direction and what the chip does with it, under the lock.
  struct Command {
    bool in;
    Reply (Fx20Programmer::*run)(const SetupPacket& setup, std::span<uint8_t> data);
  };
  static const Command* CommandOf(uint8_t request);

  Reply EraseSector(const SetupPacket& setup, std::span<uint8_t> data);
  Reply EraseStatus(const SetupPacket& setup, std::span<uint8_t> data);
  Reply WriteBlock(const SetupPacket& setup, std::span<uint8_t> data);
  Reply ReadBlock(const SetupPacket& setup, std::span<uint8_t> data);
  Reply WriteRam(const SetupPacket& setup, std::span<uint8_t> data);
  Reply StartFirmware(const SetupPacket& setup, std::span<uint8_t> data);
  // The first byte of sector or block `index` of `size` bytes when it lies inside the flash.
  std::optional<std::size_t> FlashAt(uint16_t index, uint32_t size) const;
  // The camera's return when the firmware in RAM carries a valid camera record. Under the lock.
  std::function<void()> Start() const;

  const std::optional<SimCamera> camera_;
  mutable std::mutex mutex_;
  Blob flash_;
  Blob ram_;
  uint32_t loadedEnd_ = 0;  // the end of the firmware written since power-up, from the load address
};

// The check of a firmware's role record: the reflected CRC-32 of the firmware (at least 16 bytes) with the record's
// check bytes (12 to 15) as zeros.
uint32_t Fx20RecordCrc(Blob firmware);

// `identity` as the FX20 in programming mode shows it: 0x04B4:0x00E1 and its names, WinUSB with the FX20 interface
// class.
UsbIdentity AsFx20Programmer(UsbIdentity identity);

// The chip a camera's program mode brings up on its port: the FX20 in programming mode, its instance segment made
// from the camera's id and port, its location path the camera's without the interface's last part.
std::shared_ptr<BusDevice> MakeFx20ProgrammerFor(const SimCamera& camera);

}  // namespace winsim
