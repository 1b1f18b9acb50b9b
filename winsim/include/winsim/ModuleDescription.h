// The description of the devices on a module's I2C bus: memories, the microcontroller with its flash and
// bootloader, and the AP1302 with its image sensors.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <winsim/Blob.h>
#include <winsim/FaultDescription.h>

namespace winsim {

class ModuleFlash;  // devices/module/ModuleFlash.h
class RequestGate;  // winsim/RequestGate.h

// A microcontroller module with flash and a resident bootloader (KORA): type 0 has 128 KiB under bootloader A
// (packets), type 1 256 KiB under bootloader B (frames). Selector 12 set to 1 resets it into its bootloader; set to
// 0, after the bootloader's start of the application and at power-up it runs its application when one is present
// (the version bytes at 0x100 not erased and a version-3 header at `bootdataAddress`), else stays in its
// bootloader. The application serves 0x3000 (4 bytes) from flash 0x100, 0x4000.. from the boot data and 0x4800..
// from the calibration block (0x1F800 or 0x3F800).
struct SimKoraModule {
  uint8_t mcuType = 0;
  std::shared_ptr<ModuleFlash> flash;  // required; shared by copies, so a re-plugged module keeps its flash
  std::array<uint8_t, 32> password = FilledPassword();
  uint32_t maxPacketSize = 32;       // bootloader B's
  uint8_t bootloaderAddress = 0x48;  // bootloader B's: 0x48, or 0x10 alone
  uint32_t bootdataAddress = 0x8000;
  uint32_t ignoredEntries = 0;  // the first entries through selector 12 that leave the application running
  // Faults of the bootloader's commands (shared by copies): each entry into the bootloader counts them anew. A stall
  // refuses a command (protocol A: a non-zero acknowledgement; B: a NAK); any other fault answers it with a failing
  // status. A struck command is not carried out.
  std::shared_ptr<FaultPlan<BootloaderCommand>> faults;
  // Bootloader A refuses what its published limits refuse: program data whose address or length is not a multiple
  // of 8, a verification under 1 KiB or over 64 KiB.
  bool publishedLimits = false;
  // Device time the application takes to start after the bootloader, acknowledging nothing meanwhile.
  uint32_t restartMs = 0;
  // Set: an application that starts after the bootloader also stays silent until this gate opens (shared by copies).
  std::shared_ptr<RequestGate> restartGate;
  // Set: the bootloader speaks no protocol but takes every write and answers reads with these bytes in order (across
  // its entries, from the start again when the module is built again), refusing a read once they cannot fill it.
  std::shared_ptr<const Blob> scriptedReplies;
  bool operator==(const SimKoraModule&) const = default;

  static std::array<uint8_t, 32> FilledPassword() {
    std::array<uint8_t, 32> password;
    password.fill(0xFF);
    return password;
  }
};

// An image sensor on the AP1302's own I2C bus (reached only through the processor's transfer engine and its sensor
// window): 2-byte registers at 2-byte addresses holding `contents`, its chip and customer identifiers at 0x3000 and
// 0x31FE and its fuse words.
struct SimImageSensor {
  uint8_t sid = 0x20;        // the address as the processor's transfers name it: the 8-bit (write) form
  uint16_t chipId = 0x0F56;  // register 0x3000, read only
  uint16_t customerId = 0;   // register 0x31FE, read only
  // The fuse words from `fuseBase` on, 2 addresses apart; they read as 0 until a fuse read-out is started (bit 4
  // written to 0x304A while 0x304C holds bit 8).
  uint16_t fuseBase = 0x34C0;
  std::array<uint16_t, 8> fuseWords{};
  std::vector<std::pair<uint32_t, Blob>> contents;  // other registers: (first register, bytes)
  bool operator==(const SimImageSensor&) const = default;
};

// A transfer of the AP1302's sensor window whose control word reads back wrong (its bit 7 set) once it ran.
struct SimWindowFault {
  uint32_t control = 8;  // the transfer the control word named: 8 addressing, 1 reading
  uint8_t sid = 0x20;    // the sensor it named, in the 8-bit form
  bool operator==(const SimWindowFault&) const = default;
};

// The AP1302 image signal processor: 2-byte big-endian registers with its acting registers (devices/module/AP1302.h).
struct SimAP1302 {
  uint16_t chipId = 0x0265;  // register 0x0000, read only
  bool standby = false;      // the sensor starts in standby (bit 9 of 0x601A)
  bool wakes = true;         // a wake request (0x0380 written to 0x601A) leaves standby
  // Status reads of 0x60AC after a transfer's start that still show it busy; none: it never completes.
  std::optional<uint32_t> transferBusyReads = 0;
  std::vector<SimImageSensor> sensors;  // on the processor's own bus
  // The boot-data stage (0x6002) it is caught in at power-up (1..0xFFFE) instead of the one its boot data gives; a
  // reset pulse clears it unless it sticks, and then bringing the processor up by hand leaves it too.
  std::optional<uint16_t> bootStage;
  bool bootStageSticks = false;
  // Brought up by hand: reads of 0x0000 after the start request (00 14 written to 0xF05A) that answer 00 00 before
  // its chip id; none: it never answers it.
  std::optional<uint32_t> startReads = 0;
  // Reads after the bring-up's last write that still answer non-zero: of the error register (0x0006) and of the
  // boot-data stage (0x6002).
  uint32_t errorReads = 0;
  uint32_t stageReads = 0;
  // Reads of the sensor window's GO register (0xE000) after a GO that still show it set; none: it never clears.
  std::optional<uint32_t> windowBusyReads = 0;
  std::vector<SimWindowFault> windowFaults;
  bool operator==(const SimAP1302&) const = default;
};

// One device on the I2C bus behind a module camera's bridge: byte registers at big-endian addresses of
// `registerWidth` bytes (auto-incrementing, wrapping past the end), holding `contents` and zeros elsewhere.
struct SimI2cDevice {
  struct Bytes {
    uint32_t at = 0;  // the first register
    Blob bytes;
    bool operator==(const Bytes&) const = default;
  };
  uint8_t address = 0;           // 7-bit, 0x08-0x77
  uint8_t registerWidth = 2;     // 1 or 2
  std::optional<uint32_t> size;  // registers 0 .. size-1; none: every address of the width
  std::vector<Bytes> contents;
  // The module's microcontroller instead of plain memory (2-byte registers): its control registers act, a 4-byte
  // register address F0 00 rh rl reaches its extended space, and it carries the IMU.
  struct Microcontroller {
    // Reads of the IMU mode register after a mode write before its first byte reads 8; none: it never does.
    std::optional<uint32_t> imuReadyAfterReads = 0;
    // Reads of the sensor-identification status (0x3006) after a request (00 01 written there) that answer 00 01
    // before it reads 00 00; none: it never does.
    std::optional<uint32_t> sensorIdDoneAfterReads = 0;
    // Acknowledges nothing at its address, as while it sits in its bootloader.
    bool silent = false;
    // The module's flash and bootloader; none: the registers alone, always running.
    std::optional<SimKoraModule> kora = std::nullopt;
    bool operator==(const Microcontroller&) const = default;
  };
  std::optional<Microcontroller> microcontroller = std::nullopt;
  // The AP1302 instead of plain memory (2-byte registers).
  std::optional<SimAP1302> ap1302 = std::nullopt;
  // Writes wrap inside pages of this many bytes, as an EEPROM's do (a power of two dividing the size); none: they
  // run on.
  std::optional<uint32_t> pageSize = std::nullopt;
  // An EEPROM's write cycle: after each write it acknowledges nothing for 5 ms of device time.
  bool writeCycle = false;
  bool operator==(const SimI2cDevice&) const = default;
};

}  // namespace winsim
