// The FX3 USB bridge chip on the bus outside its camera firmware.
#include "Fx3Device.h"

#include <algorithm>
#include <cstdio>

#include <winsim/Fx3Image.h>

#include "VendorRequests.h"
#include "uvc/UvcCamera.h"

namespace winsim {

namespace {

constexpr uint8_t kRam = 0xA0;
constexpr uint8_t kEepromWrite = 0xBA;
constexpr uint8_t kEepromRead = 0xBB;
constexpr uint8_t kSpiErase = 0xC4;
constexpr uint8_t kSpiWrite = 0xC2;
constexpr uint8_t kRestart = 0xB1;
// Bounds the sections LoadMedium walks, so a medium with no zero-count terminator ends in nothing
// run.
constexpr uint32_t kMaxSections = 64;
// From a reset (or a jump into firmware that connects anew) to the host seeing the chip again: its boot code, the
// host's connect debounce (100 ms), the port reset (up to 50 ms on a root port) and its recovery (10 ms), the
// addressing and descriptor reads, and the driver binding.
constexpr std::chrono::milliseconds kRestartTime{250};

// The same pids Fx3Chip assigns per role.
uint16_t PidOf(Fx3Role role) { return role == Fx3Role::kBootLoader ? 0x00F3 : 0x4720; }

// The identity of `chip` running as `role`: its own for its first role, else that role's pid and default names.
UsbIdentity IdentityAs(const SimFx3& chip, Fx3Role role) {
  UsbIdentity identity = chip.identity;
  // In its configured role the chip keeps the identity it was given, custom pid and names
  // included.
  if (role == chip.role) return identity;
  identity.pid = PidOf(role);
  const bool loader = role == Fx3Role::kBootLoader;
  identity.friendlyName = loader ? L"FX3 BootLoader Device" : L"FX3 Flash Programmer";
  identity.deviceName = loader ? L"FX3 BootLoader" : L"FX3 Programmer";
  return identity;
}

// `camera` moved to the connector's USB 2.0 companion port at high speed, where its boot loader (a USB 2.0 device)
// comes up when the camera runs at SuperSpeed on a port that has one; none otherwise.
std::optional<SimCamera> AtCompanionPort(SimCamera camera) {
  const std::optional<int> companionPort = camera.programMode.companionPort;
  UsbPlacement& usb = camera.usb;
  // Only a camera at speed 3 or above with a companion port moves.
  if (!companionPort || usb.speed < 3) return std::nullopt;
  const std::wstring port = L"#USB(" + std::to_wstring(usb.port) + L")";
  const std::wstring companion = L"#USB(" + std::to_wstring(*companionPort) + L")";
  if (camera.locationPath) {
    // rfind replaces the last "#USB(port)" segment. With port 2 and companion 6,
    // "...#USB(2)#USBMI(0)" becomes "...#USB(6)#USBMI(0)". If the segment is missing, the path
    // stays as it was, but the port still moves.
    const std::size_t at = camera.locationPath->rfind(port);
    if (at != std::wstring::npos) camera.locationPath->replace(at, port.size(), companion);
  }
  usb.port = *companionPort;
  usb.speed = 2;
  usb.v2Flags = 0;
  return camera;
}

// A camera's location path without its interface's last part ("#USBMI(0)").
std::wstring DeviceLocation(const SimCamera& camera) {
  if (camera.locationPath) {
    const std::size_t last = camera.locationPath->rfind(L'#');
    // compare clamps the 7-character count at the string's end, so a short last segment simply
    // fails to match and the path is kept whole.
    if (last != std::wstring::npos && camera.locationPath->compare(last, 7, L"#USBMI(") == 0) {
      return camera.locationPath->substr(0, last);
    }
    return *camera.locationPath;
  }
  // Without a path, one is built from the placement: controller 0, hub ports {1} and port 4 give
  // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)".
  std::wstring path = L"PCIROOT(0)#PCI(1400)#USBROOT(" + std::to_wstring(camera.usb.controller) + L")";
  for (const int hubPort : camera.usb.hubPorts) path += L"#USB(" + std::to_wstring(hubPort) + L")";
  return path + L"#USB(" + std::to_wstring(camera.usb.port) + L")";
}

}  // namespace

Fx3Device::Fx3Device(const SimFx3& chip, std::optional<SimCamera> camera)
    : BusDevice(chip.identity),
      chip_(chip),
      camera_(std::move(camera)),
      role_(chip.role),
      eeprom_(chip.eepromDeviceSize, chip.eepromDevices),
      spi_(chip.spiSize, chip.busyPolls) {}

std::chrono::milliseconds Fx3Device::RestartTime() const { return kRestartTime; }

Fx3Role Fx3Device::Role() const {
  std::lock_guard lock(mutex_);
  return role_;
}

Blob Fx3Device::Ram(uint32_t address, std::size_t count) const {
  std::lock_guard lock(mutex_);
  Blob bytes(count);
  ram_.Read(address, bytes);
  return bytes;
}

Blob Fx3Device::Bytes(const Fx3Medium& medium, uint64_t offset, std::size_t count) {
  Blob bytes;
  // Positions the medium cannot supply read as 0xFF. The function takes no lock of its own, so
  // callers hold mutex_.
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(medium.At(offset + i).value_or(0xFF));
  return bytes;
}

Blob Fx3Device::Eeprom(uint32_t offset, std::size_t count) const {
  std::lock_guard lock(mutex_);
  return Bytes(eeprom_, offset, count);
}

Blob Fx3Device::SpiFlash(uint32_t offset, std::size_t count) const {
  std::lock_guard lock(mutex_);
  return Bytes(spi_, offset, count);
}

BusDevice::Reply Fx3Device::Answer(const SetupPacket& setup, std::span<uint8_t> data) {
  // Non-vendor requests stall before the lock is taken. role_ picks which request set applies.
  if (!IsVendorRequest(setup)) return Stall();
  std::lock_guard lock(mutex_);
  return role_ == Fx3Role::kBootLoader ? BootLoader(setup, data) : Programmer(setup, data);
}

BusDevice::Reply Fx3Device::BootLoader(const SetupPacket& setup, std::span<uint8_t> data) {
  if (setup.request != kRam) return Stall();
  const uint32_t address = setup.value | static_cast<uint32_t>(setup.index) << 16;
  // An out request with no data is a jump and is checked before Holds, so a jump outside RAM still
  // answers Done(0). Run finds nothing there, and Follow leaves the loader in place.
  if (!setup.In() && data.empty()) return Done(0, Follow(Run(address), false));
  if (!ChipRam::Holds(address, data.size())) return Stall();
  if (setup.In()) {
    ram_.Read(address, data);
  } else {
    ram_.Write(address, data);
  }
  return Done(data.size());
}

BusDevice::Reply Fx3Device::Programmer(const SetupPacket& setup, std::span<uint8_t> data) {
  // A failed media operation stalls. A successful write remembers its medium for the next restart,
  // and reads pass kNone so they leave that choice alone.
  const auto done = [&](bool ok, Medium written) {
    if (!ok) return Stall();
    if (written != Medium::kNone) lastWritten_ = written;
    return Done(data.size());
  };
  switch (setup.request) {
    case kEepromWrite:
      if (setup.In()) break;
      return done(eeprom_.Write(setup.value, setup.index, data), Medium::kEeprom);
    case kEepromRead:
      if (!setup.In()) break;
      return done(eeprom_.Read(setup.value, setup.index, data), Medium::kNone);
    case kSpiErase:
      // 0xC4 has two forms: out with wValue 1 and no data erases, and in with wValue 0 and at
      // least one byte polls. Every other combination stalls.
      if (!setup.In() && setup.value == 1 && data.empty()) return done(spi_.Erase(setup.index), Medium::kSpi);
      if (setup.In() && setup.value == 0 && !data.empty()) {
        std::fill(data.begin(), data.end(), 0);
        data[0] = spi_.Poll();
        return Done(data.size());
      }
      break;
    case kSpiWrite:
      if (setup.In() || setup.value != 0) break;
      return done(spi_.WritePage(setup.index, data), Medium::kSpi);
    case kRestart:
      if (!setup.In()) break;
      std::fill(data.begin(), data.end(), 0);
      // Boot runs now, under the lock, so the media as they stand at the answer decide the
      // outcome. The re-enumeration follows afterwards.
      return Done(data.size(), Follow(Boot(), true));
    default: break;
  }
  return Stall();
}

Fx3Device::Outcome Fx3Device::Run(uint32_t entry) const {
  uint8_t record[kFx3RoleRecordSize];
  // The whole record must lie in RAM. Its check is compared with ram_.WrittenCrc taken at the
  // check's position.
  if (!ChipRam::Holds(entry, sizeof record)) return {};
  ram_.Read(entry, record);
  const bool valid = std::equal(record, record + 4, "ZKRL") && Le32(record + 12) == ram_.WrittenCrc(entry + 12);
  const auto role = static_cast<Fx3ImageRole>(record[4]);
  // A valid record with any other role byte counts as nothing.
  if (!valid || (role != Fx3ImageRole::kCamera && role != Fx3ImageRole::kProgrammer)) return {};
  return {role == Fx3ImageRole::kCamera ? Outcome::kCamera : Outcome::kProgrammer,
          {record[8], record[9], record[10], record[11]}};
}

Fx3Device::Outcome Fx3Device::Boot() {
  const Outcome outcome = LoadMedium();
  // LoadMedium already cleared RAM before loading. This second clear drops the sections it loaded
  // when no known image runs, while a programmer or camera image stays in RAM.
  if (outcome.kind == Outcome::kNothing) ram_.Clear();  // the boot loader starts afresh
  return outcome;
}

Fx3Device::Outcome Fx3Device::LoadMedium() {
  ram_.Clear();
  // The EEPROM is used unless the last successful write went to SPI. lastWritten_ is never reset,
  // so the choice holds across restarts.
  const Fx3Medium& medium = lastWritten_ == Medium::kSpi ? static_cast<const Fx3Medium&>(spi_) : eeprom_;
  const auto word = [&](uint64_t at) -> std::optional<uint32_t> {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
      const std::optional<uint8_t> byte = medium.At(at + i);
      if (!byte) return std::nullopt;
      bytes[i] = *byte;
    }
    return Le32(bytes);
  };
  // Bytes 2 and 3 (control and type) are skipped, and sections start at offset 4.
  if (medium.At(0) != 'C' || medium.At(1) != 'Y') return {};
  uint64_t at = 4;
  for (uint32_t section = 0; section < kMaxSections; ++section) {
    // Each section is a word count, a load address and then its data. A count of 0 ends the image,
    // and its address is the entry. In Fx3RoleImage's image with 16 data bytes, the count is at 4,
    // the address at 8 and the data at 12..27. The terminator at 28 then leads to Run(0x40003000).
    const std::optional<uint32_t> count = word(at), address = word(at + 4);
    if (!count || !address) return {};
    if (*count == 0) return Run(*address);
    const uint64_t length = uint64_t{*count} * 4;
    // The length is at least 4 here, so the last-byte index cannot underflow. A section that
    // overruns RAM or the medium yields nothing.
    if (!ChipRam::Holds(*address, length) || !medium.At(at + 8 + length - 1)) return {};
    ram_.Write(*address, Bytes(medium, at + 8, length));
    at += 8 + length;
  }
  return {};
}

std::function<void()> Fx3Device::Follow(const Outcome& outcome, bool restarted) {
  // A camera image returns the camera after a jump and after a restart alike.
  if (outcome.kind == Outcome::kCamera) return CameraReturn(outcome.version);
  if (outcome.kind == Outcome::kNothing && !restarted) return {};  // a jump into nothing known: the loader stays
  // role_ changes now, so requests arriving before the re-enumeration already meet the new role. A
  // restart into nothing brings the boot loader up anew.
  role_ = outcome.kind == Outcome::kProgrammer ? Fx3Role::kProgrammer : Fx3Role::kBootLoader;
  const UsbIdentity identity = IdentityAs(chip_, role_);
  return [this, identity] { Reenumerate([&](UsbIdentity& current) { current = identity; }); };
}

std::function<void()> Fx3Device::CameraReturn(const std::array<uint8_t, 4>& version) {
  return [this, version] {
    std::shared_ptr<BusDevice> next;  // none: it runs a camera the world does not describe
    if (camera_) {
      SimCamera camera = *camera_;
      // Unlike the FX20 path, an extension unit is created when absent, so the version is always
      // recorded.
      if (!camera.extensionUnit) camera.extensionUnit.emplace();
      camera.extensionUnit->firmwareVersion = version;
      next = std::make_shared<UvcCamera>(std::move(camera));
    }
    Port().Reenumerate(*this, std::move(next), {});
  };
}

std::function<void()> Fx3Device::PowerUp() {
  std::lock_guard lock(mutex_);
  // The first power-up only takes the configured role. Every later one boots from the medium.
  const bool first = !poweredBefore_;
  poweredBefore_ = true;
  if (first) {
    role_ = chip_.role;
    return {};
  }
  // A restart from the medium: the identity of the role it lands in is taken now, a camera's return follows.
  const Outcome outcome = Boot();
  // A camera outcome also leaves role_ at the boot loader.
  role_ = outcome.kind == Outcome::kProgrammer ? Fx3Role::kProgrammer : Fx3Role::kBootLoader;
  // The identity is set before returning, not after the answer. Only a camera's return is
  // deferred.
  SetIdentity([&](UsbIdentity& identity) { identity = IdentityAs(chip_, role_); });
  return outcome.kind == Outcome::kCamera ? CameraReturn(outcome.version) : std::function<void()>();
}

UsbIdentity ProgramModeIdentity(const SimCamera& camera) {
  UsbIdentity identity = BridgeChipIdentity();
  identity.id = camera.id;
  uint32_t hash = 2166136261u;
  // A 32-bit hash of the id's bytes, XOR then multiply per byte. Its low 28 bits fill the 7 hex
  // digits of "5&%07X&0&%d".
  for (const unsigned char c : camera.id) hash = (hash ^ c) * 16777619u;
  char instance[40];
  std::snprintf(instance, sizeof instance, "5&%07X&0&%d", hash & 0x0FFFFFFFu, camera.usb.port);
  identity.instance = instance;
  identity.locationPath = DeviceLocation(camera);
  // The placement is the given camera's, so a camera moved by AtCompanionPort carries its
  // companion port and high speed here.
  identity.usb = camera.usb;
  return identity;
}

std::shared_ptr<BusDevice> MakeFx3BootLoaderFor(const SimCamera& camera) {
  SimFx3 chip;
  chip.identity = ProgramModeIdentity(AtCompanionPort(camera).value_or(camera));
  // Otherwise the packet size stays as BridgeChipIdentity set it.
  if (chip.identity.usb.speed < 3) chip.identity.maxPacketSize = 64;  // endpoint 0 below SuperSpeed
  chip.identity.pid = PidOf(Fx3Role::kBootLoader);
  chip.identity.friendlyName = L"FX3 BootLoader Device";
  chip.identity.deviceName = L"FX3 BootLoader";
  // The original camera, not the companion copy, so a camera return restores its SuperSpeed
  // placement.
  return std::make_shared<Fx3Device>(chip, camera);
}

}  // namespace winsim
