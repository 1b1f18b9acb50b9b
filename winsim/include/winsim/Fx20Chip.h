// The FX20 USB bridge in its programming mode, as tests drive it: on the bus behind WinUSB, its FPGA's flash and
// its RAM, and firmware that brings a camera back once started.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <guiddef.h>
#include <winsim/Blob.h>
#include <winsim/UsbBus.h>

namespace winsim {

// The device interface class the FX20's WinUSB binding registers.
inline constexpr GUID kFx20InterfaceClass = {
    0x01234567, 0x2A4F, 0x49EE, {0x8D, 0xD3, 0xFA, 0xDE, 0xA3, 0x77, 0x23, 0x4A}};

struct SimFx20 {
  UsbIdentity identity = BridgeChipIdentity();  // vid 0x04B4, pid 0x00E1, WinUSB
  uint32_t fpgaFlashSize = 0x200000;            // the FPGA's NOR flash, in 64 KB sectors
};

// An FX20 in programming mode on port `port` of controller 0: WinUSB with the FX20 interface class, instance
// segment "5&<id>&0&<port>".
SimFx20 Fx20Chip(const std::string& id, int port = 4);
// Puts it on the bus, replacing a bus device of the same id.
void AttachFx20(const SimFx20& chip);

// The chip of id `id` (on the bus, or left it: the flash keeps what was written). Each throws std::invalid_argument
// when there is no FX20 of the id.
Blob Fx20FpgaFlash(const std::string& id, uint32_t offset, std::size_t count);
Blob Fx20Ram(const std::string& id, uint32_t address, std::size_t count);
// Puts the chip that left the bus back on it: it powers up in programming mode with an empty RAM.
void ReplugFx20(const std::string& id);

// FX20 firmware of `size` bytes (at least 16) that runs as a camera of bridge firmware `version` once started: a
// role record at its start ("ZKRL", role 1, three zero bytes, the version most significant part first, then the
// reflected CRC-32 of the whole firmware with these 4 bytes as zeros), bytes counting up after it.
Blob Fx20CameraFirmware(std::array<uint8_t, 4> version, uint32_t size = 1000);

}  // namespace winsim
