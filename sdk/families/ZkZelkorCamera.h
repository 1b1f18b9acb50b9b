// The module camera: every module operation as a slot with its failing default, the eHDR controls in the AP1302's
// registers, the sensor-register object and the profile holder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InitialFlip.h"
#include "ZkAP1302Sensor.h"
#include "ZkProfileConfig.h"
#include "core/ZkGenericCamera.h"

// Thread-safe as ZkGenericCamera for its requests; sequences of requests on one camera are the caller's to
// serialise. Abstract: the family gives the module's I2C address and its format registers.
class ZkZelkorCamera : public ZkGenericCamera {
 public:
  ZkZelkorCamera(ZkDeviceInfo info, uint8_t sensorI2CAddress, uint8_t bootdataI2CAddress);
  virtual ~ZkZelkorCamera();

  virtual int GetUSBFirmwareVersion(std::string& version);
  virtual int GetKORAFirmwareVersion(std::string& version);
  virtual int GenericI2CRawRead(uint8_t i2cAddress, uint16_t length, uint8_t* data);
  virtual int GenericI2CRead(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length, uint8_t* data);
  virtual int GenericI2CWrite(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length, const uint8_t* data);
  virtual int GetHeaderVersion(uint8_t& version);
  virtual int GetBootdataHeaderV2(std::unique_ptr<ZkHeaderV2>& header);
  virtual int GetBootdataHeaderV3(std::unique_ptr<ZkHeaderV3>& header);
  virtual ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress);
  virtual int WriteIntrinsicsFromBinary(std::string binPath);
  virtual int FlashProductInfo(std::string binPath);
  virtual int FlashEraseAllUnsecure();
  virtual int WriteIntrinsics(ZkIntrinsics intrinsics);
  virtual int GetIntrinsics(ZkIntrinsics& intrinsics);
  virtual int CheckProduct(std::string& productName, std::string& colorType);
  virtual int GetBSLMode(uint8_t& mode);
  virtual int SetBSLMode(uint8_t mode);
  virtual int AP1302I2CRead(uint16_t reg, uint16_t& value);
  virtual int AP1302I2CWrite(uint16_t reg, uint16_t value);
  virtual int GetSensorUniqueID(std::string& uniqueId);
  virtual int AP1302SensorRegisterRead(uint16_t sid, uint16_t reg, uint16_t& value);
  virtual int AP1302SensorRegisterWrite(uint16_t sid, uint16_t reg, uint16_t value);
  virtual int GetOSPProfileConfig(std::string& json);
  virtual int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag);
  virtual int SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag);
  virtual int GetCurrentGain(uint8_t& gain);
  virtual uint8_t GetSensorI2CAddress() = 0;
  virtual uint16_t GetSensorWidthRegister() = 0;
  virtual uint16_t GetSensorHeightRegister() = 0;
  virtual uint16_t GetSensorFormatRegister() = 0;
  virtual int GetCurrentExposure(uint32_t& exposure);
  virtual int GetMaxFPS(uint8_t& fps);
  virtual int SetMaxFPS(uint8_t fps);
  virtual int GetThroughPut(uint16_t& throughput);
  virtual int SetThroughPut(uint16_t throughput);
  virtual int GetExposureMode(int& value, int& autoFlag);
  virtual int SetExposureMode(int value);
  virtual int GetExposure(int& value, int& autoFlag);
  virtual int SetExposure(int value);
  virtual int GetExposureMinimum(int& value, int& autoFlag);
  virtual int SetExposureMinimum(int value);
  virtual int GetExposureMaximum(int& value, int& autoFlag);
  virtual int SetExposureMaximum(int value);
  virtual int GetGain(int& value, int& autoFlag);
  virtual int SetGain(int value);
  virtual int GetBacklightCompensation(double& value, int& autoFlag);
  virtual int SetBacklightCompensation(double value);
  virtual int GetWhiteBalanceMode(int& value, int& autoFlag);
  virtual int SetWhiteBalanceMode(int value);
  virtual int GetWhiteBalanceTemperature(int& value, int& autoFlag);
  virtual int SetWhiteBalanceTemperature(int value);
  virtual int GetBrightness(double& value, int& autoFlag);
  virtual int SetBrightness(double value);
  virtual int GetGamma(double& value, int& autoFlag);
  virtual int SetGamma(double value);
  virtual int GetSaturation(double& value, int& autoFlag);
  virtual int SetSaturation(double value);
  virtual int GetContrast(double& value, int& autoFlag);
  virtual int SetContrast(double value);
  virtual int GetSharpness(double& value, int& autoFlag);
  virtual int SetSharpness(double value);
  virtual int GetDenoise(double& value, int& autoFlag);
  virtual int SetDenoise(double value);
  virtual int GetDigitalZoom(double& value, int& autoFlag);
  virtual int SetDigitalZoom(double value);
  virtual int GetPan(double& value, int& autoFlag);
  virtual int SetPan(double value);
  virtual int GetTilt(double& value, int& autoFlag);
  virtual int SetTilt(double value);
  virtual int GetSpecialEffects(int& value, int& autoFlag);
  virtual int SetSpecialEffects(int value);
  virtual int GetFlip(int& value, int& autoFlag);
  virtual int SetFlip(int value);
  virtual int GetJPEGQuality(int& value, int& autoFlag);
  virtual int SetJPEGQuality(int value);
  virtual int GetFlickMode(int& value, int& autoFlag);
  virtual int SetFlickMode(int value);
  virtual int GetTimestamp(float& seconds);
  virtual int ResetTimestamp();
  virtual int GetFrameCount(uint8_t& count);
  virtual int ResetFrameCount();
  virtual int GetTriggerMode(int& value, int& autoFlag);
  virtual int SetTriggerMode(int value);
  virtual int GeteHDRMode(int& value, int& autoFlag);
  virtual int SeteHDRMode(int value);
  virtual int GeteHDRMinimum(int& value, int& autoFlag);
  virtual int SeteHDRMinimum(int value);
  virtual int GeteHDRMaximum(int& value, int& autoFlag);
  virtual int SeteHDRMaximum(int value);
  virtual int GeteHDRRatioMin(int& value, int& autoFlag);
  virtual int SeteHDRRatioMin(int value);
  virtual int GeteHDRRatioMax(int& value, int& autoFlag);
  virtual int SeteHDRRatioMax(int value);
  virtual int GeteHDRAtmWeight(double& value, int& autoFlag);
  virtual int SeteHDRAtmWeight(double value);
  virtual int GeteHDRAtmMax(double& value, int& autoFlag);
  virtual int SeteHDRAtmMax(double value);
  virtual int ExportSensorConfig(std::string path);
  virtual int GetMCUType(ZK_MCU_TYPE& type);
  virtual int GetSensorWorkMode(ZK_SENSOR_MODE& mode);
  virtual int EnableIMUMode(ZK_IMU_MODE mode);
  virtual int RebootIMUMode(ZK_IMU_MODE mode);
  virtual int GetIMUAccData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode);
  virtual int GetIMUGyrData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode);
  virtual int GetISPUData(ZkImuIspu& data);
  virtual int GetIMUTemperature(float& celsius);
  virtual int GetIMUSensorTime(float& seconds);
  virtual int EnableIMUSelfTestMode(ZK_IMU_SELF_TEST_MODE mode);
  virtual int GetIMUSelfTestData(IMUSelfTest& result);

  // The ISP control layer: the image-processing properties through their getter and setter slots, with the
  // exported integers scaled from the properties' own values.
  int GetCurrentSensorFormat(int& width, int& height, std::string& format);
  int GetISPExposureRange(std::string deviceName, int& max, int& min);
  int GetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES property, int& value, int& autoFlag);
  int GetISPImageProcessingRange(ZK_ISP_IMAGE_PROPERTIES property, int& min, int& max, int& step, int& defaultValue);
  int SetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES property, int value);
  int SetISPImageProcessingDefault();
  bool IseHDRSupported();

  ZkProfileConfig& ProfileConfig() { return profileConfig; }
  uint8_t GetBootdataI2CAddress() const { return bootdataI2CAddress; }

 protected:
  // How a 16-bit module register is reached: the tunnel (below) or the family's AP1302 register request.
  using WordRead = int (ZkZelkorCamera::*)(uint16_t reg, uint16_t& word);
  using WordWrite = int (ZkZelkorCamera::*)(uint16_t reg, uint16_t word);

  // The module's registers at its sensor I2C address through the generic I2C path (2-byte register addresses,
  // big-endian words); 0 or -1, without a message of their own.
  int ReadBytes(uint16_t reg, uint16_t length, uint8_t* data);
  int ReadWord(uint16_t reg, uint16_t& word);
  int WriteWord(uint16_t reg, uint16_t word);
  // A 32-bit quantity in two registers, the high half in the first.
  int ReadLong(uint16_t reg, uint32_t& value, WordRead read = &ZkZelkorCamera::ReadWord);
  // Both halves are written even when the first fails, as the module takes them, unless the first gave up waiting for
  // the bus or was refused it; -1 when either fails.
  int WriteLong(uint16_t reg, uint32_t value, WordWrite write = &ZkZelkorCamera::WriteWord);
  // Sets `bits` of the reset register `reg` unless the sensor stands by (then logs `standby` under `function`).
  int ResetCounter(uint16_t reg, uint16_t bits, const char* function, const char* standby,
                   WordRead read = &ZkZelkorCamera::ReadWord, WordWrite write = &ZkZelkorCamera::WriteWord);
  // The exposure setter's range from the ISP control layer; false after the error line naming `function`.
  bool ExposureRange(const char* function, int& min, int& max);

  // What the families' eHDR controls differ in: the class their messages name; whether the mode and exposure
  // numbers answer by product (only on 0821 and 0822) rather than by IseHDRSupported, as the ratio and ATM controls
  // do; and the ATM weight's cross-check message, spelling its prefix (the tag and line fields) as the family writes
  // it, then the value and the maximum.
  struct eHDRFamily {
    const char* className;
    bool modeByProduct;
    const char* atmWeightExceeds;
  };
  // None by default: a bare register camera has no eHDR controls, which fail without a message.
  virtual const eHDRFamily* eHDR() const;

  ZkAP1302Sensor ap1302Sensor;
  ZkProfileConfig profileConfig;
  uint8_t sensorI2CAddress;
  uint8_t bootdataI2CAddress;
  InitialFlip initialFlip;  // the Flip property as read at open, or at the first Flip use after a read that gave up

 private:
  // Before a Flip use: the flip that the open could not read for the bus is read first; whether it is known then.
  bool SettleInitialFlip();
  // eHDR: whether the control answers, with "<class>::<operation>" for the messages in `function`; a failed support
  // test (the family's for the mode and exposure numbers, else IseHDRSupported) logs the control's message.
  bool eHDRGate(const char* operation, const char* control, std::string& function, bool modeOrNumbers = false);
  bool IseHDRProduct() const;
  int ReadNumbers(uint16_t& word);
  int ReadAtm(uint16_t reg, double& value);
  int ReadRatio(uint16_t reg, int& value);
};
