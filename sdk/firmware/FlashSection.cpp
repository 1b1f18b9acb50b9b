// The sections' places in flash and in the loaded file.
#include "FlashSection.h"

#include "core/Logger.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

struct Placed {
  uint32_t address;
  uint32_t length;
  uint64_t fileOffset;
  const char* name;
};

std::optional<Placed> SectionOf(int region, bool fromFile, const SectionFields& fields) {
  // Offsets are summed in 64 bits, so 32-bit lengths cannot wrap. Product information begins after
  // the control area, the boot data and one section head.
  const uint64_t productData =
      kControlOffset + uint64_t{fields.binInfo.controlLen} + fields.binInfo.bootdataLen + kSectionHead;
  if (region == 2) return Placed{fields.productInfoAddr, fields.productInfoLen, productData, "product information"};
  // Only regions 1 and 2 have a place; any other region yields no section.
  if (region != 1) return std::nullopt;
  // Calibration follows product information and its own head in the file. When it is not read from
  // a file, its file offset is 0.
  const uint64_t calibrationData = fromFile ? productData + fields.productInfoLen + kSectionHead : 0;
  return Placed{fields.calibrationAddr, fields.calibrationLen, calibrationData, "calibration"};
}

}  // namespace

// Each step's give-up is its own: an entry that got over a give-up says nothing of an erase the device refused.
std::optional<FlashSection> OpenSection(int region, bool fromFile, const SectionFields& fields,
                                        const SectionOpening& opening, bool& gaveUp) {
  // Cleared first, so every early return reports false unless a step itself gave up on the bus.
  gaveUp = false;
  const std::optional<Placed> section = SectionOf(region, fromFile, fields);
  if (!section) return std::nullopt;
  // Each watch is created just before its step, so its GaveUp reflects only that step.
  const ModuleBusLock::GiveUpWatch entering;
  if (opening.enter() < 0) {
    gaveUp = entering.GaveUp();
    return std::nullopt;
  }
  const ModuleBusLock::GiveUpWatch erasing;
  if (opening.erase(region) < 0) {
    gaveUp = erasing.GaveUp();
    LogErrorAt(opening.function, "{} Failed to clean {} data.", opening.deviceName, section->name);
    return std::nullopt;
  }
  // A section whose data would start past the loaded image yields nothing, with gaveUp left false.
  if (section->fileOffset > fields.imageSize) return std::nullopt;
  return FlashSection{section->address, section->length, static_cast<std::size_t>(section->fileOffset), section->name};
}

bool ClearBootloaderMode(ZkZelkorCamera& camera, LogSite site) {
  // Success is any non-negative result from writing bootloader mode 0.
  if (camera.SetBSLMode(0) >= 0) return true;
  LogErrorAt(site, "Failed to leave the bootloader: the bootloader-mode byte was not written");
  return false;
}

ZK_UPGRADE_RESULT LeaveAfterBusGiveUp(ZkZelkorCamera& camera, const char* function) {
  LogErrorAt(function, "{} Module bus busy: the upgrade stops before the erase.", camera.DeviceInfo().deviceName);
  // The attempt to leave the bootloader is made and logged on failure, but the result is
  // ZK_UPGRADE_FAILED either way.
  ClearBootloaderMode(camera, function);
  return ZK_UPGRADE_FAILED;
}
