// The camera family of the microcontroller modules.
#pragma once

#include "OSPProfile.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "ZkZelkorUVCCamera.h"

// Thread-safe as ZkZelkorUVCCamera.
class ZkUCBCamera : public ZkZelkorUVCCamera {
 public:
  explicit ZkUCBCamera(ZkDeviceInfo info);

  int GetKORAFirmwareVersion(std::string& version) override;
  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
  int WriteIntrinsicsFromBinary(std::string binPath) override;
  int FlashProductInfo(std::string binPath) override;
  int FlashEraseAllUnsecure() override;
  int WriteIntrinsics(ZkIntrinsics intrinsics) override;
  int GetIntrinsics(ZkIntrinsics& intrinsics) override;
  int CheckProduct(std::string& productName, std::string& colorType) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
  int SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) override;
  int GetMCUType(ZK_MCU_TYPE& type) override;

 private:
  // 0 when the module firmware is recent enough for the OSP profile; else -1 after an error line naming
  // `operation`.
  int CheckOSPFirmware(const char* operation);

  ZkKORAFirmwareUpgrade koraUpgrade;
  KORAOSPProfile ospProfile;
};
