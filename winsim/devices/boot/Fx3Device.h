// The FX3 USB bridge chip on the bus outside its camera firmware: its boot loader or its flash programmer.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include <winsim/Fx3Chip.h>
#include <winsim/SimCamera.h>

#include "Fx3Media.h"
#include "usb/BusDevice.h"

namespace winsim {

// Vendor requests, from the chip's side. Boot loader: 0xA0 out writes RAM at wIndex:wValue (no data: jumps there),
// 0xA0 in reads it; everything else stalls. Flash programmer: 0xBA out/0xBB in write/read the EEPROM of select wValue
// at offset wIndex; 0xC4 out with wValue 1 erases SPI sector wIndex, 0xC4 in polls the busy status (0 ready); 0xC2
// out writes at page wIndex; 0xB1 in answers one byte and restarts the chip from the medium written last; 0xA0
// stalls. A jump, or a restart, runs the image's role record: a camera image brings back the camera the chip came
// from (with the record's version as its bridge firmware), a programmer image the flash programmer, anything else the
// boot loader; the chip is back on the bus in its new role after its restart time. Thread-safe: the chip's lock
// guards its state; the world changes after the answer, outside it.
class Fx3Device final : public BusDevice {
 public:
  // `camera`: the camera whose program mode brought the chip up, which a camera image brings back.
  explicit Fx3Device(const SimFx3& chip, std::optional<SimCamera> camera = std::nullopt);

  Fx3Role Role() const;
  Blob Ram(uint32_t address, std::size_t count) const;
  Blob Eeprom(uint32_t offset, std::size_t count) const;
  Blob SpiFlash(uint32_t offset, std::size_t count) const;
  std::chrono::milliseconds RestartTime() const override;

 protected:
  Reply Answer(const SetupPacket& setup, std::span<uint8_t> data) override;
  std::function<void()> PowerUp() override;

 private:
  enum class Medium { kNone, kEeprom, kSpi };

  Reply BootLoader(const SetupPacket& setup, std::span<uint8_t> data);
  Reply Programmer(const SetupPacket& setup, std::span<uint8_t> data);
  // What an image runs as. Under the lock.
  struct Outcome {
    enum Kind { kNothing, kProgrammer, kCamera } kind = kNothing;
    std::array<uint8_t, 4> version{};
  };
  // The role record of the image in RAM whose entry is `entry`.
  Outcome Run(uint32_t entry) const;
  // Loads the boot image of the medium written last into RAM and runs it; the boot loader starts with its RAM clear.
  Outcome Boot();
  Outcome LoadMedium();
  // The chip's change after a jump or a restart (`restarted`: nothing known brings the boot loader up anew): its
  // role now, the re-enumeration or the camera's return after the answer.
  std::function<void()> Follow(const Outcome& outcome, bool restarted);
  std::function<void()> CameraReturn(const std::array<uint8_t, 4>& version);
  static Blob Bytes(const Fx3Medium& medium, uint64_t offset, std::size_t count);

  const SimFx3 chip_;
  const std::optional<SimCamera> camera_;
  mutable std::mutex mutex_;
  Fx3Role role_;
  bool poweredBefore_ = false;
  ChipRam ram_;
  EepromBank eeprom_;
  SpiNorFlash spi_;
  Medium lastWritten_ = Medium::kNone;
};

// The identity of a device a camera's program mode brings up on its port: the camera's id and placement, an instance
// segment made from its id and port (never the camera's own), its location path without the interface's last part.
UsbIdentity ProgramModeIdentity(const SimCamera& camera);

// The chip a camera's program mode brings up on its port (on the connector's USB 2.0 companion port at high speed for
// a SuperSpeed camera whose port has one): the boot loader, its endpoint 0 of 64 bytes below SuperSpeed, its instance
// segment made from the id and that port (never the camera's own), its location path the camera's without the
// interface's last part, on that port.
std::shared_ptr<BusDevice> MakeFx3BootLoaderFor(const SimCamera& camera);

}  // namespace winsim
