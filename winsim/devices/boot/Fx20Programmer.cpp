// The FX20 USB bridge chip in its programming mode: FPGA flash, RAM and the start of its firmware.
#include "Fx20Programmer.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <winsim/Fx3Image.h>

#include "Fx3Device.h"
#include "VendorRequests.h"
#include "uvc/UvcCamera.h"

namespace winsim {

namespace {

// Request codes matched against bRequest; CommandOf pairs each one with its handler and the
// direction it must come in.
constexpr uint8_t kErase = 0xB4;
constexpr uint8_t kEraseStatus = 0xB5;
constexpr uint8_t kWriteBlock = 0xB2;
constexpr uint8_t kReadBlock = 0xB3;
constexpr uint8_t kWriteRam = 0xA0;
constexpr uint8_t kStart = 0xE0;
// Flash offsets are the index times these sizes. Sector 3 starts at 0x30000 and block 3 at 0x1800.
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kBlock = 2048;
// The RAM window is 0x10000000 to 0x1007FFFF, and ram_ index 0 is kRamBase. The load address sits
// 0x8000 bytes into it.
constexpr uint32_t kRamBase = 0x10000000;
constexpr uint32_t kRamSize = 0x80000;
constexpr uint32_t kLoadAddress = 0x10008000;
// The role record takes the first 16 loaded bytes: the magic at 0..3, the role at 4, the version
// at 8..11 and the check at 12..15. Start refuses anything shorter.
constexpr uint32_t kRecordSize = 16;
constexpr uint8_t kCameraRole = 1;

}  // namespace

// Takes the firmware by value, so zeroing the check bytes leaves the caller's copy alone. It needs
// at least 16 bytes, which Start ensures through kRecordSize.
uint32_t Fx20RecordCrc(Blob firmware) {
  std::fill_n(firmware.begin() + 12, 4, 0);
  return Fx3Crc32(firmware.data(), firmware.size());
}

// The flash starts all 0xFF, the erased state, so a WriteBlock without a prior erase still
// programs it fully.
Fx20Programmer::Fx20Programmer(const SimFx20& chip, std::optional<SimCamera> camera)
    : BusDevice(chip.identity), camera_(std::move(camera)), flash_(chip.fpgaFlashSize, 0xFF), ram_(kRamSize) {}

Blob Fx20Programmer::FpgaFlash(uint32_t offset, std::size_t count) const {
  std::lock_guard lock(mutex_);
  Blob bytes(count, 0xFF);
  // Bytes past the end of the flash come back as 0xFF, like erased flash, so an oversized count is
  // padded instead of failing.
  for (std::size_t i = 0; i < count && offset + i < flash_.size(); ++i) bytes[i] = flash_[offset + i];
  return bytes;
}

Blob Fx20Programmer::Ram(uint32_t address, std::size_t count) const {
  std::lock_guard lock(mutex_);
  Blob bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The 64-bit sum keeps an address near 0xFFFFFFFF from wrapping back into the window. Bytes
    // outside the window stay at Blob's initial value.
    const uint64_t at = uint64_t{address} + i;
    if (at >= kRamBase && at < kRamBase + kRamSize) bytes[i] = ram_[at - kRamBase];
  }
  return bytes;
}

// Power-up clears RAM and the loaded extent but keeps the flash. It returns no follow-up action.
std::function<void()> Fx20Programmer::PowerUp() {
  std::lock_guard lock(mutex_);
  std::fill(ram_.begin(), ram_.end(), 0);
  loadedEnd_ = 0;
  return {};
}

const Fx20Programmer::Command* Fx20Programmer::CommandOf(uint8_t request) {
  using F = Fx20Programmer;
  // A function-local static, so it is built once, on the first call. Its entries never change
  // afterwards, which lets Answer consult it before taking the lock.
  static const std::map<uint8_t, Command> commands = {
      {kErase, {false, &F::EraseSector}},       // a 64 KB sector of the FPGA flash
      {kEraseStatus, {true, &F::EraseStatus}},  // 0: erased
      {kWriteBlock, {false, &F::WriteBlock}},   // 2048 bytes into the flash
      {kReadBlock, {true, &F::ReadBlock}},      // the block back
      {kWriteRam, {false, &F::WriteRam}},       // firmware at its address
      {kStart, {false, &F::StartFirmware}},     // runs the firmware at the load address
  };
  const auto found = commands.find(request);
  return found == commands.end() ? nullptr : &found->second;
}

BusDevice::Reply Fx20Programmer::Answer(const SetupPacket& setup, std::span<uint8_t> data) {
  const Command* command = CommandOf(setup.request);
  // Stalls a non-vendor request, an unknown code, or a known code in the wrong direction, for
  // example 0xB5 sent as an out request.
  if (!IsVendorRequest(setup) || command == nullptr || command->in != setup.In()) return Stall();
  std::lock_guard lock(mutex_);
  // The handler runs under the chip's lock. Any function it returns inside the Reply runs after
  // the answer, outside the lock.
  return (this->*command->run)(setup, data);
}

std::optional<std::size_t> Fx20Programmer::FlashAt(uint16_t index, uint32_t size) const {
  // The product and sum are 64-bit because sector 65535 starts at 0xFFFF0000, and adding 0x10000
  // would overflow 32 bits. A unit that does not fit entirely is rejected: on a 16 MiB flash,
  // sector 255 at 0xFF0000 fits and sector 256 does not.
  const uint64_t at = uint64_t{index} * size;
  if (at + size > flash_.size()) return std::nullopt;
  return static_cast<std::size_t>(at);
}

BusDevice::Reply Fx20Programmer::EraseSector(const SetupPacket& setup, std::span<uint8_t> data) {
  const std::optional<std::size_t> sector = FlashAt(setup.index, kSector);
  // Erase needs wValue 0, no data stage and a sector inside the flash.
  if (setup.value != 0 || !data.empty() || !sector) return Stall();
  std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(*sector), kSector, 0xFF);
  return Done(0);
}

BusDevice::Reply Fx20Programmer::EraseStatus(const SetupPacket& setup, std::span<uint8_t> data) {
  // The erase finishes at once, so any sector inside the flash reports 0. Only wValue 1 with
  // exactly one data byte is accepted.
  if (setup.value != 1 || data.size() != 1 || !FlashAt(setup.index, kSector)) return Stall();
  data[0] = 0;
  return Done(1);
}

BusDevice::Reply Fx20Programmer::WriteBlock(const SetupPacket& setup, std::span<uint8_t> data) {
  const std::optional<std::size_t> block = FlashAt(setup.index, kBlock);
  if (data.size() != kBlock || !block) return Stall();
  // The AND lets bits go from 1 to 0 only. An old 0x0F written with 0xF0 becomes 0x00.
  for (uint32_t i = 0; i < kBlock; ++i) flash_[*block + i] &= data[i];
  return Done(kBlock);
}

BusDevice::Reply Fx20Programmer::ReadBlock(const SetupPacket& setup, std::span<uint8_t> data) {
  const std::optional<std::size_t> block = FlashAt(setup.index, kBlock);
  if (data.size() != kBlock || !block) return Stall();
  std::copy_n(flash_.begin() + static_cast<std::ptrdiff_t>(*block), kBlock, data.begin());
  return Done(kBlock);
}

BusDevice::Reply Fx20Programmer::WriteRam(const SetupPacket& setup, std::span<uint8_t> data) {
  // wIndex supplies the high half and wValue the low half. wIndex 0x1000 with wValue 0x8000 gives
  // 0x10008000, the load address.
  const uint64_t address = uint64_t{setup.index} << 16 | setup.value;
  // The whole transfer must lie inside the window. An empty transfer at an in-window address
  // passes and writes nothing.
  if (address < kRamBase || address + data.size() > kRamBase + kRamSize) return Stall();
  std::copy(data.begin(), data.end(), ram_.begin() + static_cast<std::ptrdiff_t>(address - kRamBase));
  // loadedEnd_ is a high-water mark measured from the load address, and only writes that start at
  // or above it count. After 16 bytes at 0x10008000 and then 32 at 0x10008100 it is 0x120, and the
  // gap between them counts as loaded.
  if (address >= kLoadAddress) {
    loadedEnd_ = std::max(loadedEnd_, static_cast<uint32_t>(address + data.size() - kLoadAddress));
  }
  return Done(data.size());
}

BusDevice::Reply Fx20Programmer::StartFirmware(const SetupPacket&, std::span<uint8_t> data) {
  // An empty Start() still answers Done(0), so a bad record succeeds on the bus and simply changes
  // nothing.
  if (!data.empty()) return Stall();
  return Done(0, Start());
}

std::function<void()> Fx20Programmer::Start() const {
  // With no camera to return to, or fewer than 16 loaded bytes, nothing follows.
  if (!camera_ || loadedEnd_ < kRecordSize) return {};
  const auto firmware = ram_.begin() + (kLoadAddress - kRamBase);
  // A copy of the loaded range, so Fx20RecordCrc can zero the check bytes without touching RAM.
  // The CRC covers everything up to loadedEnd_, gaps included.
  const Blob loaded(firmware, firmware + loadedEnd_);
  // Needs the magic, role byte 1 and a little-endian check equal to the CRC with bytes 12..15
  // zeroed. Any mismatch leaves the chip as it is.
  if (!std::equal(loaded.begin(), loaded.begin() + 4, "ZKRL") || loaded[4] != kCameraRole ||
      Le32(loaded.data() + 12) != Fx20RecordCrc(loaded)) {
    return {};
  }
  // Changes a copy, so camera_ stays as configured for a later start. The version is recorded only
  // when the camera already has an extension unit.
  SimCamera camera = *camera_;
  if (camera.extensionUnit) camera.extensionUnit->firmwareVersion = {loaded[8], loaded[9], loaded[10], loaded[11]};
  // Runs after the answer, outside the lock. The port replaces this chip with a new UvcCamera
  // built from the copy.
  return [this, camera] { Port().Reenumerate(*this, std::make_shared<UvcCamera>(camera), {}); };
}

// Only the vid, pid, names, driver and interface classes change. The id, instance, location path
// and placement pass through untouched.
UsbIdentity AsFx20Programmer(UsbIdentity identity) {
  identity.vid = 0x04B4;
  identity.pid = 0x00E1;
  identity.friendlyName = L"FX20 Programming Device";
  identity.deviceName = L"FX20";
  identity.driver = UsbDriver::kWinUsb;
  identity.interfaceClasses = {kFx20InterfaceClass};
  return identity;
}

std::shared_ptr<BusDevice> MakeFx20ProgrammerFor(const SimCamera& camera) {
  SimFx20 chip;
  chip.identity = AsFx20Programmer(ProgramModeIdentity(camera));
  // Passing the camera lets a valid camera record bring it back. fpgaFlashSize keeps SimFx20's
  // default.
  return std::make_shared<Fx20Programmer>(chip, camera);
}

}  // namespace winsim
