// Builders for tests of the flash modules: KORA firmware files written from their layout, and cameras whose
// microcontroller carries a flash and a bootloader.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <winsim/ModuleFlash.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/BootloaderCommand.h>
#include <winsim/FaultPlan.h>
#include <winsim/SimCamera.h>

namespace testsupport {

inline constexpr uint32_t kVersionInFlash = 0x100;  // where the simulated application reads its version bytes

// A KORA firmware file: the 20-byte head, the control part (its version bytes at offset 0x100 when it is long
// enough), the boot data (a version-3 header, then a pattern) and the optional sections.
struct KoraFile {
  std::array<uint8_t, 4> version{24, 7, 1, 0};
  uint32_t controlAddr = 0;
  uint32_t controlLen = 0x400;
  uint32_t bootdataAddr = 0x8000;
  uint32_t bootdataLen = 0x400;
  std::optional<uint32_t> productInfoAddr = 0x1FC00;
  uint32_t productInfoLen = 0x400;
  std::optional<uint32_t> calibrationAddr = 0x1F800;
  uint32_t calibrationLen = 0x400;
  uint8_t seed = 1;  // varies the parts' bytes

  // Parts under 1 KiB: outside bootloader A's published limits, which a module checks only when its world asks.
  static KoraFile ShortParts() {
    KoraFile file;
    file.controlLen = 0x300;
    file.bootdataLen = 0x200;
    return file;
  }

  static KoraFile TypeOne() {
    KoraFile file;
    file.controlLen = 0x900;
    file.bootdataAddr = 0x10000;
    file.bootdataLen = 0x200;
    file.productInfoAddr = 0x3FC00;
    file.calibrationAddr = 0x3F800;
    return file;
  }

  static void Put(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  static std::vector<uint8_t> Pattern(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
  }

  std::vector<uint8_t> Control() const {
    std::vector<uint8_t> control = Pattern(controlLen, seed);
    if (controlLen >= kVersionInFlash + 4) std::copy(version.begin(), version.end(), control.begin() + kVersionInFlash);
    return control;
  }
  std::vector<uint8_t> Bootdata() const {
    std::vector<uint8_t> bootdata = Pattern(bootdataLen, static_cast<uint8_t>(seed + 3));
    winsim::SimBootHeader header = HeaderV3();
    header.productName = "KORA-SIM" + std::to_string(seed);
    const winsim::Blob bytes = winsim::BootHeaderBytes(header);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), bootdata.size()), bootdata.begin());
    return bootdata;
  }
  std::vector<uint8_t> Section(uint32_t length, uint8_t salt) const { return Pattern(length, seed + salt); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes(version.begin(), version.end());
    for (const uint32_t word : {controlAddr, controlLen, bootdataAddr, bootdataLen}) Put(bytes, word);
    for (const std::vector<uint8_t>& part : {Control(), Bootdata()})
      bytes.insert(bytes.end(), part.begin(), part.end());
    if (productInfoAddr) {
      Put(bytes, *productInfoAddr);
      Put(bytes, productInfoLen);
      const std::vector<uint8_t> product = Section(productInfoLen, 11);
      bytes.insert(bytes.end(), product.begin(), product.end());
      if (calibrationAddr) {
        Put(bytes, *calibrationAddr);
        Put(bytes, calibrationLen);
        const std::vector<uint8_t> calibration = Section(calibrationLen, 29);
        bytes.insert(bytes.end(), calibration.begin(), calibration.end());
      }
    }
    return bytes;
  }

  void Write(const std::string& path) const {
    const std::vector<uint8_t> bytes = Bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Puts the control and boot-data parts into `flash` as an upgrade leaves them.
  void Flash(winsim::ModuleFlash& flash) const {
    flash.Load(controlAddr, Control());
    flash.Load(bootdataAddr, Bootdata());
  }
};

// A flash of the type's size; with `application`, `file`'s parts in it.
inline std::shared_ptr<winsim::ModuleFlash> ModuleFlashOf(uint8_t mcuType, const std::optional<KoraFile>& file) {
  auto flash = std::make_shared<winsim::ModuleFlash>(mcuType == 0 ? 0x20000 : 0x40000);
  if (file) file->Flash(*flash);
  return flash;
}

// The `nth` (0-based) command `command` of each entry into a module's bootloader, struck by `fault` (a stall refuses
// it; a failing result answers it with a failing status).
inline winsim::FaultRule<winsim::BootloaderCommand> NthCommand(uint8_t command, uint32_t nth, winsim::Fault fault) {
  return {winsim::BootloaderCommand::Is(command), winsim::FaultSchedule::Once(nth), std::move(fault)};
}

// A UCB camera whose microcontroller of `mcuType` has `flash` and runs by `settings` (its type, flash and boot-data
// address set here).
inline winsim::SimCamera KoraCamera(const std::string& id, uint8_t mcuType, std::shared_ptr<winsim::ModuleFlash> flash,
                                    winsim::SimKoraModule settings = {}) {
  winsim::SimCamera camera = UcbModuleCamera(id, {24, 7, 3, 0}, {});
  settings.mcuType = mcuType;
  settings.flash = std::move(flash);
  settings.bootdataAddress = mcuType == 0 ? 0x8000 : 0x10000;
  winsim::SimI2cDevice& mcu = camera.extensionUnit->i2cDevices[0];
  mcu.contents.clear();
  mcu.microcontroller->kora = settings;
  return camera;
}

}  // namespace testsupport
