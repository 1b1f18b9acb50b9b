// The firmware object of the microcontroller modules: the firmware file and the upgrade from it.
#include <cstring>

#include "KoraFlashLayout.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

// These are GetBootdataMCUType's results besides 0 and 1, and UpgradeSensorFW rejects both.
constexpr int kImageTypeNone = 3;
constexpr int kImageTypeUnknown = 2;
// The larger microcontroller's whole flash and the file's heads: its BinInfo and the two section heads.
constexpr uint64_t kMaxFileSize = kFlashRevB.size + sizeof(BinInfo) + 2 * kSectionHead;

// The little-endian u32 at `offset`; the caller has checked that it lies inside `bytes`.
uint32_t WordAt(const std::vector<uint8_t>& bytes, uint64_t offset) {
  uint32_t word = 0;
  // Each step shifts in the next lower byte, starting from offset+3. For example, bytes 00 FC 01
  // 00 give 0x0001FC00.
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[offset + i];
  return word;
}

// The product-information address alone picks the type. Address 0 (no product section) and 0x1FC00
// give 0, 0x3FC00 gives 1, and anything else gives 2.
int ImageTypeOf(uint32_t productInfoAddr) {
  if (productInfoAddr == 0 || productInfoAddr == 0x1FC00) return 0;
  return productInfoAddr == 0x3FC00 ? 1 : kImageTypeUnknown;
}

}  // namespace

int ZkKORAFirmwareUpgrade::GetBootdataMCUType(const std::string& binPath) {
  // Cleared first, so a failed or partial load leaves no sections from an earlier file. imageType
  // is not touched here.
  image.clear();
  binInfo = {};
  productInfoAddr = productInfoLen = calibrationAddr = calibrationLen = 0;
  // The size bound is checked before reading. A file that is too large, unreadable or shorter than
  // BinInfo gives 3 with the image emptied.
  if (LogFileAboveBound("ZkKORAFirmwareUpgrade::GetBootdataMCUType", binPath, kMaxFileSize) ||
      !ReadRegularFile(binPath, image, kMaxFileSize) || image.size() < sizeof binInfo) {
    image.clear();
    return kImageTypeNone;
  }
  // BinInfo is copied raw from the file's start, so the file's bytes must follow the struct's
  // memory layout.
  std::memcpy(&binInfo, image.data(), sizeof binInfo);
  // The product head follows BinInfo, the control part and the boot-data part, and the sum is
  // taken in 64 bits. For example, control 0x100 and boot data 0x200 put it at
  // sizeof(BinInfo)+0x300.
  const uint64_t product = sizeof binInfo + uint64_t{binInfo.controlLen} + binInfo.bootdataLen;
  // A file that ends before a whole head leaves the address at 0, which ImageTypeOf counts as type
  // 0.
  if (image.size() >= product + kSectionHead) {
    productInfoAddr = WordAt(image, product);
    productInfoLen = WordAt(image, product + 4);
    LogDebugAt("ZkKORAFirmwareUpgrade::GetBootdataMCUType", "Product address: 0x{:04x}, Product length: 0x{:04x}",
               productInfoAddr, productInfoLen);
  } else {
    LogErrorAt("ZkKORAFirmwareUpgrade::GetBootdataMCUType", "Product address: 0x{:04x}, Product length: 0x{:04x}", 0,
               0);
  }
  // The lengths are not checked against the file here. PartsInsideImage and FlashSectionFromFile
  // do that before any section data is used.
  const uint64_t calibration = product + kSectionHead + productInfoLen;
  if (image.size() >= calibration + kSectionHead) {
    calibrationAddr = WordAt(image, calibration);
    calibrationLen = WordAt(image, calibration + 4);
  }
  return ImageTypeOf(productInfoAddr);
}

bool ZkKORAFirmwareUpgrade::PartsInsideImage() const {
  return sizeof binInfo + uint64_t{binInfo.controlLen} + binInfo.bootdataLen <= image.size();
}

bool ZkKORAFirmwareUpgrade::SectionsInTheirBlocks(int type, const char* function) const {
  // Type 0 uses the RevA layout; any other type uses RevB.
  const KoraFlashLayout& flash = type == 0 ? kFlashRevA : kFlashRevB;
  const struct {
    const char* name;
    uint32_t addr;
    uint32_t len;
    uint32_t block;
  } sections[] = {{"calibration", calibrationAddr, calibrationLen, flash.calibration},
                  {"product-information", productInfoAddr, productInfoLen, flash.productInfo()}};
  for (const auto& section : sections) {
    // Address 0 means the section is absent, and it is skipped.
    if (section.addr == 0) continue;
    // Taken in 64 bits so addr+len cannot wrap. A section of exactly kBlockSize bytes at its block
    // ends on blockLast and passes; one byte more fails.
    const uint64_t end = uint64_t{section.addr} + section.len;
    const uint32_t blockLast = section.block + KoraFlashLayout::kBlockSize - 1;
    // The flash erases whole 1 KiB sectors: the erase of a section that starts inside its block takes the block's
    // bytes before it.
    if (section.addr != section.block) {
      LogErrorAt(function,
                 "Firmware file's {} section 0x{:08x}-0x{:08x} does not start at its block, 0x{:08x}-0x{:08x}.",
                 section.name, section.addr, end - 1, section.block, blockLast);
      return false;
    }
    if (end - 1 > blockLast) {
      LogErrorAt(function, "Firmware file's {} section 0x{:08x}-0x{:08x} lies outside its block, 0x{:08x}-0x{:08x}.",
                 section.name, section.addr, end - 1, section.block, blockLast);
      return false;
    }
  }
  return true;
}

bool ZkKORAFirmwareUpgrade::PartsFitTheFlash() const {
  // This reads the imageType member, while SectionsInTheirBlocks takes its type as an argument.
  const KoraFlashLayout& flash = imageType == 0 ? kFlashRevA : kFlashRevB;
  // Below the layout's calibration block, whatever address the file gives its calibration section.
  const uint64_t end = flash.calibration;
  const struct {
    const char* name;
    uint32_t addr;
    uint32_t len;
  } parts[] = {{"control", binInfo.controlAddr, binInfo.controlLen},
               {"boot-data", binInfo.bootdataAddr, binInfo.bootdataLen}};
  for (const auto& part : parts) {
    // An empty part is refused before last is computed, where a length of 0 would put last below
    // the part's start.
    if (part.len == 0) {
      LogErrorAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW", "Firmware file has an empty {} part.", part.name);
      return false;
    }
    // For example, control at 0 with a length equal to flash.calibration ends on end-1 and passes;
    // one byte more fails.
    const uint64_t last = uint64_t{part.addr} + part.len - 1;
    if (last >= end) {
      LogErrorAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW",
                 "Firmware file's {} part 0x{:08x}-0x{:08x} lies outside the flash an upgrade writes, "
                 "0x00000000-0x{:08x}.",
                 part.name, part.addr, last, end - 1);
      return false;
    }
  }
  return true;
}

bool ZkKORAFirmwareUpgrade::PartsInPlace() const {
  constexpr const char* kFunction = "ZkKORAFirmwareUpgrade::UpgradeSensorFW";
  const uint32_t control = binInfo.controlAddr;
  const uint32_t bootdata = binInfo.bootdataAddr;
  const uint64_t controlLast = uint64_t{control} + binInfo.controlLen - 1;
  const uint64_t bootdataLast = uint64_t{bootdata} + binInfo.bootdataLen - 1;
  // Overlap of inclusive ranges: each starts at or before the other's last byte. Control 0x0–0xFFF
  // and boot data from 0x1000 do not overlap.
  if (control <= bootdataLast && bootdata <= controlLast) {
    LogErrorAt(kFunction,
               "Firmware file's control part 0x{:08x}-0x{:08x} and boot-data part 0x{:08x}-0x{:08x} overlap.", control,
               controlLast, bootdata, bootdataLast);
    return false;
  }
  // Protocol B erases and programs the control part's first kilobyte at the flash's start.
  if (imageType == 1 && control != 0) {
    LogErrorAt(kFunction, "Firmware file's control part 0x{:08x}-0x{:08x} does not start at 0x00000000.", control,
               controlLast);
    return false;
  }
  // Protocol A erases whole blocks from the control part's start: a start inside a block would lose what precedes it.
  if (imageType == 0 && control % KoraFlashLayout::kBlockSize != 0) {
    LogErrorAt(kFunction, "Firmware file's control part 0x{:08x}-0x{:08x} does not start at a 0x{:x}-byte block.",
               control, controlLast, KoraFlashLayout::kBlockSize);
    return false;
  }
  // Only type 0 fixes the order of the two parts.
  if (imageType == 0 && bootdata < control) {
    LogErrorAt(kFunction, "Firmware file's boot-data part 0x{:08x}-0x{:08x} lies below the control part at 0x{:08x}.",
               bootdata, bootdataLast, control);
    return false;
  }
  return true;
}

ZK_UPGRADE_RESULT ZkKORAFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  constexpr const char* kFunction = "ZkKORAFirmwareUpgrade::UpgradeSensorFW";
  // The turn is taken before the file is read, so a refusal leaves the loaded state untouched. It
  // is held until the flashing ends.
  const ModuleBusLock::OperationTurn turn = Turn(kFunction);
  if (!turn) return ZK_UPGRADE_FAILED;
  // Set even when the file is rejected. Later calls see the rejected file's type.
  imageType = GetBootdataMCUType(path);
  if (imageType == kImageTypeUnknown || imageType == kImageTypeNone) {
    LogErrorAt(kFunction, "Failed to detect firmware type from image.");
    return ZK_UPGRADE_FILE_ERROR;
  }
  // The parts' lengths are checked against the file before any check uses them as flash ranges.
  if (!PartsInsideImage()) {
    LogErrorAt(kFunction, "Firmware file is shorter than its sections.");
    return ZK_UPGRADE_FILE_ERROR;
  }
  // These short-circuit, so only the first failing check logs its line.
  if (!SectionsInTheirBlocks(imageType, kFunction) || !PartsFitTheFlash() || !PartsInPlace()) {
    return ZK_UPGRADE_FILE_ERROR;
  }
  // The file's type is not compared with the module's mcuType here. FlashFirmware picks the
  // programmer from mcuType alone.
  return FlashFirmware(turn, std::move(progress));
}
