// The firmware object of the microcontroller modules: flashing through the bootloader of the module's kind.
#include <algorithm>
#include <bit>

#include "ComputeMD5.h"
#include "KoraFlashLayout.h"
#include "KoraRegisters.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "core/Logger.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

// The "not read yet" value of mcuType, matching the header's default.
constexpr int kUnknownType = 3;
constexpr std::size_t kBlockSize = 1024;
// The 16-byte digest fills bytes 1008 to 1023, since 1008+16 equals 1024.
constexpr std::size_t kDigestAt = 1008;

void PutBigEndian(std::vector<uint8_t>& block, std::size_t at, uint32_t value, int bytes) {
  // Most significant byte first, keeping the low `bytes` bytes. For example, width 1920 with 2
  // bytes gives 07 80.
  for (int i = 0; i < bytes; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The calibration block: the record's numbers big-endian, 0xFF up to the MD5 of what precedes it.
std::vector<uint8_t> CalibrationBlock(const ZkIntrinsics& intrinsics) {
  std::vector<uint8_t> block(kBlockSize, 0xFF);
  PutBigEndian(block, 0, static_cast<uint32_t>(intrinsics.width), 2);
  PutBigEndian(block, 2, static_cast<uint32_t>(intrinsics.height), 2);
  // The nine floats go in this order at offsets 4 to 39, so bytes 40 to 1007 stay 0xFF.
  const float values[] = {intrinsics.fx, intrinsics.fy, intrinsics.cx, intrinsics.cy, intrinsics.k1,
                          intrinsics.k2, intrinsics.k3, intrinsics.p1, intrinsics.p2};
  for (std::size_t i = 0; i < std::size(values); ++i)
    PutBigEndian(block, 4 + 4 * i, std::bit_cast<uint32_t>(values[i]), 4);
  // The hash covers bytes 0 to 1007, the 0xFF fill included.
  const std::array<uint8_t, 16> digest = ComputeMD5(block.data(), kDigestAt);
  std::copy(digest.begin(), digest.end(), block.begin() + kDigestAt);
  return block;
}

}  // namespace

ZkBSLProgrammerRevA& ZkKORAFirmwareUpgrade::NewProgrammerA() {
  // Each call replaces the previous programmer. It gets pointers to this object's fields, so it
  // works on the image and sections as they stand when it runs.
  programmerA =
      std::make_unique<ZkBSLProgrammerRevA>(camera, mcuI2CAddress, &image, &binInfo, &productInfoAddr, &productInfoLen,
                                            &calibrationAddr, &calibrationLen, &bslMode, &imageType);
  return *programmerA;
}

ZkBSLProgrammerRevB& ZkKORAFirmwareUpgrade::NewProgrammerB(const ModuleBusLock::OperationTurn& turn) {
  // The bootloader's address is put in the turn before the programmer is built.
  turn.Program(ZkBSLProgrammerRevB::kDefaultAddress);
  programmerB = std::make_unique<ZkBSLProgrammerRevB>(camera, mcuI2CAddress, &image, &binInfo, &productInfoAddr,
                                                      &productInfoLen, &calibrationAddr, &calibrationLen, &imageType);
  return *programmerB;
}

ModuleBusLock::OperationTurn ZkKORAFirmwareUpgrade::Turn(LogSite site) const {
  return ModuleBusLock::OperationTurn(*camera, site, {mcuI2CAddress});
}

int ZkKORAFirmwareUpgrade::DetectRecovery(bool& recovery) {
  const ModuleBusLock::GiveUpWatch watch;
  ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
  // The type is read only while unknown. A known type counts as read.
  const bool typeRead = mcuType != kUnknownType || GetMCUType(type) >= 0;
  // Preset to 0xFF so a failed read can never look like the all-zero recovery version.
  uint8_t version[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const bool versionRead =
      !watch.GaveUp() && camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kFirmwareVersionRegister,
                                                sizeof version, version) >= 0;
  if (watch.GaveUp()) return -1;
  // A type that cannot be read means recovery and a RevA module.
  if (mcuType == kUnknownType) {
    if (typeRead) {
      mcuType = type;
    } else {
      LogWarnAt("ZkKORAFirmwareUpgrade::UpgradeSensorFW", "Upgrade firmware in recovery mode.");
      recovery = true;
      mcuType = ZK_MCU_TYPE_REV_A;
    }
  }
  // An all-zero version forces recovery and RevA even when the type was read as RevB.
  if (versionRead && std::all_of(std::begin(version), std::end(version), [](uint8_t byte) { return byte == 0; })) {
    recovery = true;
    mcuType = ZK_MCU_TYPE_REV_A;
  }
  return 0;
}

ZK_UPGRADE_RESULT ZkKORAFirmwareUpgrade::FlashFirmware(const ModuleBusLock::OperationTurn& turn,
                                                       std::function<void(int)> progress) {
  constexpr const char* kFunction = "ZkKORAFirmwareUpgrade::UpgradeSensorFW";
  bool recovery = false;
  // A read that gave up ends the upgrade before anything is logged or flashed.
  if (DetectRecovery(recovery) < 0) return ZK_UPGRADE_FAILED;
  LogInfoAt(kFunction, "Bin Version: {}.{}.{}.{}", binInfo.version[0], binInfo.version[1], binInfo.version[2],
            binInfo.version[3]);
  LogInfoAt(kFunction, "Control Addr: 0x{:08x}, Len: 0x{:08x}", binInfo.controlAddr, binInfo.controlLen);
  LogInfoAt(kFunction, "Bootdata Addr: 0x{:08x}, Len: 0x{:08x}", binInfo.bootdataAddr, binInfo.bootdataLen);
  if (productInfoAddr != 0) {
    LogInfoAt(kFunction, "Product Info Addr: 0x{:08x}, Len: 0x{:08x}", productInfoAddr, productInfoLen);
  }
  if (calibrationAddr != 0) {
    LogInfoAt(kFunction, "Calibration Addr: 0x{:08x}, Len: 0x{:08x}", calibrationAddr, calibrationLen);
  }
  ZK_UPGRADE_RESULT result = ZK_UPGRADE_FAILED;
  if (mcuType == ZK_MCU_TYPE_REV_A) {
    result = NewProgrammerA().UpdateSensorFirmwareRevA(progress);
    // In recovery an unreachable RevA bootloader switches to RevB, and the next line tries RevB in
    // the same call. mcuType stays RevB for later calls.
    if (result == ZK_UPGRADE_BOOTLOADER_UNREACHABLE && recovery) mcuType = ZK_MCU_TYPE_REV_B;
  }
  // A type that is neither RevA nor RevB leaves ZK_UPGRADE_FAILED.
  if (mcuType == ZK_MCU_TYPE_REV_B) result = NewProgrammerB(turn).UpdateSensorFirmwareRevB(progress);
  return result;
}

int ZkKORAFirmwareUpgrade::KnowMCUType(const char* function) {
  // The type, once read, is kept for every later call.
  if (mcuType != kUnknownType) return 0;
  ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
  if (GetMCUType(type) < 0) {
    LogErrorAt(function, "Failed to identify device.");
    return -1;
  }
  mcuType = type;
  return 0;
}

int ZkKORAFirmwareUpgrade::FlashSectionFromFile(const std::string& binPath, int region, const char* function) {
  const ModuleBusLock::OperationTurn turn = Turn(function);
  if (!turn || KnowMCUType(function) < 0) return -1;
  // Loading the file replaces the image and the section fields used below, even when the type does
  // not match. imageType is not updated.
  if (GetBootdataMCUType(binPath) != mcuType) {
    LogErrorAt(function, "Firmware is incompatible with this device.");
    return -1;
  }
  // Region 2 is product information; any other value is taken as calibration.
  const bool product = region == 2;
  if (product ? productInfoAddr == 0 || productInfoLen == 0 : calibrationAddr == 0 || calibrationLen == 0) {
    LogErrorAt(function, "The binary file can't find {} information.", product ? "product" : "calibration");
    return -1;
  }
  const uint64_t productData = sizeof binInfo + uint64_t{binInfo.controlLen} + binInfo.bootdataLen + kSectionHead;
  // For example, with control 0x100, boot data 0x200 and product information 0x400, product data
  // ends at sizeof(BinInfo)+0x300+kSectionHead+0x400. Calibration adds one more head and its own
  // length.
  const uint64_t end =
      product ? productData + productInfoLen : productData + productInfoLen + kSectionHead + calibrationLen;
  if (end > image.size()) {
    LogErrorAt(function, "Firmware file is shorter than its sections.");
    return -1;
  }
  // A read type other than RevA or RevB gives -1 without a line.
  if (mcuType != ZK_MCU_TYPE_REV_A && mcuType != ZK_MCU_TYPE_REV_B) return -1;
  if (!SectionsInTheirBlocks(mcuType, function)) return -1;
  return mcuType == ZK_MCU_TYPE_REV_A ? NewProgrammerA().FlashSectionRevA(region, true)
                                      : NewProgrammerB(turn).FlashSectionRevB(region, true);
}

int ZkKORAFirmwareUpgrade::FlashProductInfo(std::string binPath) {
  return FlashSectionFromFile(binPath, 2, "ZkKORAFirmwareUpgrade::FlashProductInfo");
}

int ZkKORAFirmwareUpgrade::WriteIntrinsicsFromBinary(std::string binPath) {
  return FlashSectionFromFile(binPath, 1, "ZkKORAFirmwareUpgrade::WriteIntrinsicsFromBinary");
}

int ZkKORAFirmwareUpgrade::WriteIntrinsics(ZkIntrinsics intrinsics) {
  constexpr const char* kFunction = "ZkKORAFirmwareUpgrade::WriteIntrinsics";
  const ModuleBusLock::OperationTurn turn = Turn(kFunction);
  if (!turn || KnowMCUType(kFunction) < 0) return -1;
  // The loaded file is replaced by the 1024-byte block, while binInfo and the product fields stay
  // as they were.
  image = CalibrationBlock(intrinsics);
  if (mcuType == ZK_MCU_TYPE_REV_A || mcuType == ZK_MCU_TYPE_REV_B) {
    // The address comes from the layout, so the block is written at its calibration block as
    // region 1.
    calibrationAddr = mcuType == ZK_MCU_TYPE_REV_A ? kFlashRevA.calibration : kFlashRevB.calibration;
    calibrationLen = kBlockSize;
    return mcuType == ZK_MCU_TYPE_REV_A ? NewProgrammerA().FlashSectionRevA(1, false)
                                        : NewProgrammerB(turn).FlashSectionRevB(1, false);
  }
  LogErrorAt(kFunction, "Unsupported device.");
  return -1;
}

int ZkKORAFirmwareUpgrade::FlashEraseAllUnsecure() {
  const ModuleBusLock::OperationTurn turn = Turn("ZkKORAFirmwareUpgrade::FlashEraseAllUnsecure");
  if (!turn) return -1;
  turn.Program(ZkBSLProgrammerRevB::kDefaultAddress);  // a kept programmer's bootloader too
  // A kept programmer is reused.
  if (!programmerB) NewProgrammerB(turn);
  const int result = programmerB->FlashEraseAllUnsecure();
  // The bootloader mode is reset after the erase whatever its result.
  camera->SetBSLMode(0);
  return result;
}
