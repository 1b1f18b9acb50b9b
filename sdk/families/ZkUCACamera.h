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

  // The AP1302's registers: a 5-byte register request on selector 5.
  int AP1302I2CRead(uint16_t reg, uint16_t& value) override;
  int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

  // The register map of the processor's controls.
  int GetCurrentGain(uint8_t& gain) override;
  int GetCurrentExposure(uint32_t& exposure) override;
  int GetMaxFPS(uint8_t& fps) override;
  int SetMaxFPS(uint8_t fps) override;
  int GetThroughPut(uint16_t& throughput) override;
  int SetThroughPut(uint16_t throughput) override;
  int GetExposureMode(int& value, int& autoFlag) override;
  int SetExposureMode(int value) override;
  int GetExposure(int& value, int& autoFlag) override;
  int SetExposure(int value) override;
  int GetExposureMinimum(int& value, int& autoFlag) override;
  int SetExposureMinimum(int value) override;
  int GetExposureMaximum(int& value, int& autoFlag) override;
  int SetExposureMaximum(int value) override;
  int GetGain(int& value, int& autoFlag) override;
  int SetGain(int value) override;
  int GetBacklightCompensation(double& value, int& autoFlag) override;
  int SetBacklightCompensation(double value) override;
  int GetWhiteBalanceMode(int& value, int& autoFlag) override;
  int SetWhiteBalanceMode(int value) override;
  int GetWhiteBalanceTemperature(int& value, int& autoFlag) override;
  int SetWhiteBalanceTemperature(int value) override;
  int GetBrightness(double& value, int& autoFlag) override;
  int SetBrightness(double value) override;
  int GetGamma(double& value, int& autoFlag) override;
  int SetGamma(double value) override;
  int GetSaturation(double& value, int& autoFlag) override;
  int SetSaturation(double value) override;
  int GetContrast(double& value, int& autoFlag) override;
  int SetContrast(double value) override;
  int GetSharpness(double& value, int& autoFlag) override;
  int SetSharpness(double value) override;
  int GetDenoise(double& value, int& autoFlag) override;
  int SetDenoise(double value) override;
  int GetDigitalZoom(double& value, int& autoFlag) override;
  int SetDigitalZoom(double value) override;
  int GetPan(double& value, int& autoFlag) override;
  int SetPan(double value) override;
  int GetTilt(double& value, int& autoFlag) override;
  int SetTilt(double value) override;
  int GetSpecialEffects(int& value, int& autoFlag) override;
  int SetSpecialEffects(int value) override;
  int GetFlip(int& value, int& autoFlag) override;
  int SetFlip(int value) override;
  int GetJPEGQuality(int& value, int& autoFlag) override;
  int SetJPEGQuality(int value) override;
  int GetFlickMode(int& value, int& autoFlag) override;
  int SetFlickMode(int value) override;
  int GetTimestamp(float& seconds) override;
  int ResetTimestamp() override;
  int GetFrameCount(uint8_t& count) override;
  int ResetFrameCount() override;
  int GetSensorWorkMode(ZK_SENSOR_MODE& mode) override;

  // The module's reset line: 0 holds the module in reset, 1 releases it.
  int SetResetLine(uint8_t level);

  // A control of the register map: its register, encoding or mode table, range and the name its range message
  // gives.
  struct Control;

 protected:
  // eHDR mode and exposure numbers by product.
  const eHDRFamily* eHDR() const override;

 private:
  // 0 when the bridge firmware is recent enough for the OSP profile; else -1 after an error line naming
  // `operation`.
  int CheckOSPFirmware(const char* operation);

  // A mode table's index of the register; `value` untouched when no entry matches.
  int GetMode(const Control& control, int& value, int& autoFlag);
  int SetMode(const Control& control, int value, LogSite site);
  int GetFixed(const Control& control, double& value, int& autoFlag);
  int SetFixed(const Control& control, double value, LogSite site);
  // The exposure (or white-balance) mode's index; -1 when the mode matches no entry or cannot be read.
  int ExposureModeIndex(bool& read);
  int WhiteBalanceModeIndex();
  // The exposure of a frame at `fps` (a frame rate of 0 leaves it alone); -1 when a write fails.
  int WriteFrameExposure(uint8_t fps);

  ZkKORBFirmwareUpgrade korbUpgrade;
  KORBOSPProfile ospProfile;
};
