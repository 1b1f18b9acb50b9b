// The camera family of the microcontroller modules.
#pragma once

#include <initializer_list>
#include <vector>

#include "OSPProfile.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "ZkZelkorUVCCamera.h"

// Thread-safe as ZkZelkorUVCCamera.
class ZkUCBCamera : public ZkZelkorUVCCamera {
 public:
  // Moves the device info into the base. koraUpgrade and then ospProfile are built after the base,
  // in their declaration order, and both receive this camera.
  explicit ZkUCBCamera(ZkDeviceInfo info);

  // The firmware, intrinsics and product calls forward to koraUpgrade. GetKORAFirmwareVersion also
  // feeds the OSP gate and the AUTO_GAIN check in SetExposureMode.
  int GetKORAFirmwareVersion(std::string& version) override;
  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
  int WriteIntrinsicsFromBinary(std::string binPath) override;
  int FlashProductInfo(std::string binPath) override;
  int FlashEraseAllUnsecure() override;
  int WriteIntrinsics(ZkIntrinsics intrinsics) override;
  int GetIntrinsics(ZkIntrinsics& intrinsics) override;
  int CheckProduct(std::string& productName, std::string& colorType) override;
  // Each OSP profile call returns -1 without touching ospProfile unless CheckOSPFirmware returns
  // 0.
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
  int SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) override;
  int GetMCUType(ZK_MCU_TYPE& type) override;
  // The bootloader-mode byte goes through a byte request on its selector, with code 0x81 to read
  // and 0x01 to write.
  int GetBSLMode(uint8_t& mode) override;
  int SetBSLMode(uint8_t mode) override;
  // A 16-bit register of the extended space, sent and returned high byte first in a tunnelled
  // record.
  int AP1302I2CRead(uint16_t reg, uint16_t& value) override;
  int AP1302I2CWrite(uint16_t reg, uint16_t value) override;
  int ExportSensorConfig(std::string path) override;

  // The register map of the module's controls.
  int GetCurrentGain(uint8_t& gain) override;
  // Most setters check their value's range before any access and return -1 without writing when it
  // falls outside. SetThroughPut and SetMaxFPS write unchecked.
  int GetCurrentExposure(uint32_t& exposure) override;
  int GetMaxFPS(uint8_t& fps) override;
  int SetMaxFPS(uint8_t fps) override;
  int GetThroughPut(uint16_t& throughput) override;
  int SetThroughPut(uint16_t throughput) override;
  // Mode-like controls read back as an index into the control's word table, not as the raw
  // register word.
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
  // The timestamp is decoded from eight bytes and the frame count is the high byte of a word. Both
  // resets use one register, each with its own bit.
  int GetTimestamp(float& seconds) override;
  int ResetTimestamp() override;
  int GetFrameCount(uint8_t& count) override;
  int ResetFrameCount() override;
  int GetTriggerMode(int& value, int& autoFlag) override;
  int SetTriggerMode(int value) override;
  // Reports working when the high byte of the work-mode word is nonzero, else standby.
  int GetSensorWorkMode(ZK_SENSOR_MODE& mode) override;

  // The IMU of the UCC cameras.
  int EnableIMUMode(ZK_IMU_MODE mode) override;
  // Each IMU call first passes IMUGate. On a product type other than UCC it logs and returns -1
  // before any register access.
  int RebootIMUMode(ZK_IMU_MODE mode) override;
  // Three values are appended to `data`, after whatever it already holds.
  int GetIMUAccData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) override;
  int GetIMUGyrData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) override;
  int GetISPUData(ZkImuIspu& data) override;
  int GetIMUTemperature(float& celsius) override;
  int GetIMUSensorTime(float& seconds) override;
  int EnableIMUSelfTestMode(ZK_IMU_SELF_TEST_MODE mode) override;
  int GetIMUSelfTestData(IMUSelfTest& result) override;

 protected:
  // eHDR in the extended register space, which AP1302I2CRead and AP1302I2CWrite reach.
  const eHDRFamily* eHDR() const override;

 private:
  // 0 when the module firmware is recent enough for the OSP profile; else -1 after an error line naming
  // `operation`.
  int CheckOSPFirmware(const char* operation);

  // A setter's range and the site its message names.
  template <class T>
  struct Range {
    // The bounds are passed to CheckRange together with `name` and `site`, which only shape its
    // message.
    T min;
    T max;
    const char* name;
    LogSite site;
  };
  using Table = std::initializer_list<uint16_t>;
  using ModeRule = bool (*)(int index);

  // The index of the first table entry equal to the register; `value` untouched when none is.
  int ReadTable(uint16_t reg, Table table, int& value, int& autoFlag);
  // Indexes the table by `value` after the range check, so the range must stay within the table's
  // entries.
  int WriteTable(uint16_t reg, Table table, int value, const Range<int>& range);
  // The fixed-point pair converts through the caller's decode or encode function. The offset pair
  // converts through DecodeOffset412 or EncodeOffset412 with the given offset.
  int ReadFixed(uint16_t reg, double (*decode)(uint16_t), double& value, int& autoFlag);
  int WriteFixed(uint16_t reg, uint16_t (*encode)(double), double value, const Range<double>& range);
  int ReadOffset(uint16_t reg, double offset, double& value, int& autoFlag);
  int WriteOffset(uint16_t reg, double offset, double value, const Range<double>& range);
  // Writes a 32-bit register after the range check.
  int WriteLongChecked(uint16_t reg, int value, const Range<int>& range);
  // `autoFlag` from the exposure (or white-balance) mode index by `rule`; 0 when the mode matches no entry or
  // cannot be read. -1 when the read fails.
  int ExposureAutoFlag(ModeRule rule, int& autoFlag);
  // Sets `autoFlag` to 1 only when the white-balance mode index is 1. It returns 0 even when the
  // mode read fails.
  int WhiteBalanceAutoFlag(int& autoFlag);

  // IMU: the product gate with the operation's message, selections and conversions.
  bool IMUGate(const char* function, const char* message);
  // Sets the selection bits for `mode`, then reads 12 bytes at `reg` as three axes.
  int ReadIMUAxes(uint16_t reg, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode, bool accelerometer,
                  const char* function);

  // Declared before ospProfile, so it is constructed first.
  ZkKORAFirmwareUpgrade koraUpgrade;
  // Reached only after CheckOSPFirmware returns 0.
  KORAOSPProfile ospProfile;
};
