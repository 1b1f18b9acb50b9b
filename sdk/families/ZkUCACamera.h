// The camera family of the AP1302 modules.
#pragma once

#include "OSPProfile.h"
#include "ZkKORBFirmwareUpgrade.h"
#include "ZkZelkorUVCCamera.h"

// Thread-safe as ZkZelkorUVCCamera.
class ZkUCACamera : public ZkZelkorUVCCamera {
 public:
  explicit ZkUCACamera(ZkDeviceInfo info);

  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
  int CheckProduct(std::string& productName, std::string& colorType) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
  int SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) override;
  int ExportSensorConfig(std::string path) override;
  uint16_t GetSensorWidthRegister() override;
  uint16_t GetSensorHeightRegister() override;
  uint16_t GetSensorFormatRegister() override;

  // The module's reset line: 0 holds the module in reset, 1 releases it.
  int SetResetLine(uint8_t level);

 private:
  // 0 when the bridge firmware is recent enough for the OSP profile; else -1 after an error line naming
  // `operation`.
  int CheckOSPFirmware(const char* operation);

  ZkKORBFirmwareUpgrade korbUpgrade;
  KORBOSPProfile ospProfile;
};
