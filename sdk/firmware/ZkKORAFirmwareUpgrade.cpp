// The firmware object of the microcontroller modules: the module queries.
#include "ZkKORAFirmwareUpgrade.h"

#include "CompareVersion.h"
#include "PendingOperation.h"
#include "ZkZelkorCamera.h"

namespace {

constexpr uint8_t kRegisterWidth = 2;
constexpr uint32_t kFirmwareVersionRegister = 0x3000;
constexpr uint32_t kMCUTypeRegister = 0x3020;

}  // namespace

ZkKORAFirmwareUpgrade::ZkKORAFirmwareUpgrade(ZkZelkorCamera* camera, uint8_t mcuI2CAddress)
    : camera(camera), mcuI2CAddress(mcuI2CAddress) {}

int ZkKORAFirmwareUpgrade::GetMCUType(ZK_MCU_TYPE& type) {
  uint8_t bytes[2] = {};
  if (camera->GenericI2CRead(mcuI2CAddress, kRegisterWidth, kMCUTypeRegister, sizeof bytes, bytes) < 0) return -1;
  type = bytes[1] == 0 ? ZK_MCU_TYPE_REV_A : bytes[1] == 1 ? ZK_MCU_TYPE_REV_B : ZK_MCU_TYPE_UNKNOWN;
  return 0;
}

int ZkKORAFirmwareUpgrade::GetFirmwareVersion(std::string& version) {
  uint8_t bytes[4] = {};
  if (camera->GenericI2CRead(mcuI2CAddress, kRegisterWidth, kFirmwareVersionRegister, sizeof bytes, bytes) < 0) {
    return -1;
  }
  version = VersionText(bytes);
  return 0;
}

int ZkKORAFirmwareUpgrade::CheckProduct(std::string&, std::string&) {
  return PendingOperation("ZkKORAFirmwareUpgrade::CheckProduct", __LINE__);
}

ZK_UPGRADE_RESULT ZkKORAFirmwareUpgrade::UpgradeSensorFW(std::string, std::function<void(int)>) {
  return static_cast<ZK_UPGRADE_RESULT>(PendingOperation("ZkKORAFirmwareUpgrade::UpgradeSensorFW", __LINE__));
}

int ZkKORAFirmwareUpgrade::FlashEraseAllUnsecure() {
  return PendingOperation("ZkKORAFirmwareUpgrade::FlashEraseAllUnsecure", __LINE__);
}

int ZkKORAFirmwareUpgrade::FlashProductInfo(std::string) {
  return PendingOperation("ZkKORAFirmwareUpgrade::FlashProductInfo", __LINE__);
}

int ZkKORAFirmwareUpgrade::WriteIntrinsicsFromBinary(std::string) {
  return PendingOperation("ZkKORAFirmwareUpgrade::WriteIntrinsicsFromBinary", __LINE__);
}

int ZkKORAFirmwareUpgrade::WriteIntrinsics(ZkIntrinsics) {
  return PendingOperation("ZkKORAFirmwareUpgrade::WriteIntrinsics", __LINE__);
}
