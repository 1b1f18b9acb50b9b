// The firmware object of the microcontroller modules: the firmware file and the upgrade from it.
#include <algorithm>
#include <cstring>

#include "KoraFlashLayout.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace {

constexpr int kImageTypeNone = 3;
constexpr int kImageTypeUnknown = 2;
constexpr uint64_t kSectionHead = 8;  // address and length, two u32
// The larger microcontroller's whole flash and the file's heads: its BinInfo and the two section heads.
constexpr uint64_t kMaxFileSize = kFlashRevB.size + sizeof(BinInfo) + 2 * kSectionHead;

// The little-endian u32 at `offset`; the caller has checked that it lies inside `bytes`.
uint32_t WordAt(const std::vector<uint8_t>& bytes, uint64_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[offset + i];
  return word;
}

int ImageTypeOf(uint32_t productInfoAddr) {
  if (productInfoAddr == 0 || productInfoAddr == 0x1FC00) return 0;
  return productInfoAddr == 0x3FC00 ? 1 : kImageTypeUnknown;
}

}  // namespace

int ZkKORAFirmwareUpgrade::GetBootdataMCUType(const std::string& binPath) {
  image.clear();
  binInfo = {};
  productInfoAddr = productInfoLen = calibrationAddr = calibrationLen = 0;
  if (LogFileAboveBound("ZkKORAFirmwareUpgrade::GetBootdataMCUType", binPath, kMaxFileSize) ||
      !ReadRegularFile(binPath, image, kMaxFileSize) || image.size() < sizeof binInfo) {
    image.clear();
    return kImageTypeNone;
  }
  std::memcpy(&binInfo, image.data(), sizeof binInfo);
  const uint64_t product = sizeof binInfo + uint64_t{binInfo.controlLen} + binInfo.bootdataLen;
  if (image.size() >= product + kSectionHead) {
    productInfoAddr = WordAt(image, product);
    productInfoLen = WordAt(image, product + 4);
    LogDebugAt("ZkKORAFirmwareUpgrade::GetBootdataMCUType", "Product address: 0x{:04x}, Product length: 0x{:04x}",
               productInfoAddr, productInfoLen);
  } else {
    LogErrorAt("ZkKORAFirmwareUpgrade::GetBootdataMCUType", "Product address: 0x{:04x}, Product length: 0x{:04x}", 0,
               0);
  }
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

bool ZkKORAFirmwareUpgrade::PartsFitTheFlash() const {
  const KoraFlashLayout& flash = imageType == 0 ? kFlashRevA : kFlashRevB;
  const uint64_t end = std::min(flash.size, calibrationAddr != 0 ? calibrationAddr : flash.calibration);
  const struct {
    const char* name;
    uint32_t addr;
    uint32_t len;
  } parts[] = {{"control", binInfo.controlAddr, binInfo.controlLen},
               {"boot-data", binInfo.bootdataAddr, binInfo.bootdataLen}};
  for (const auto& part : parts) {
    if (part.len == 0) {
      LogErrorAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW", "Firmware file has an empty {} part.", part.name);
      return false;
    }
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

ZK_UPGRADE_RESULT ZkKORAFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  const std::lock_guard lock(flashMutex);
  imageType = GetBootdataMCUType(path);
  if (imageType == kImageTypeUnknown || imageType == kImageTypeNone) {
    LogErrorAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW", "Failed to detect firmware type from image.");
    return ZK_UPGRADE_FILE_ERROR;
  }
  if (!PartsInsideImage()) {
    LogErrorAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW", "Firmware file is shorter than its sections.");
    return ZK_UPGRADE_FILE_ERROR;
  }
  if (!PartsFitTheFlash()) return ZK_UPGRADE_FILE_ERROR;
  return FlashFirmware(std::move(progress));
}
