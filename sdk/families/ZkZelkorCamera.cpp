// The module camera: construction, the slots it forwards and the failing default bodies.
#include "ZkZelkorCamera.h"

// The camera is passed to both helper objects as their owner, and `info` is moved into the
// ZkGenericCamera base. The two addresses are stored as given, without checks. ReadBytes and
// WriteWord use `sensorI2CAddress`, while GetCurrentSensorFormat asks the family's
// GetSensorI2CAddress instead.
ZkZelkorCamera::ZkZelkorCamera(ZkDeviceInfo info, uint8_t sensorI2CAddress, uint8_t bootdataI2CAddress)
    : ZkGenericCamera(std::move(info)),
      ap1302Sensor(this),
      profileConfig(this),
      sensorI2CAddress(sensorI2CAddress),
      bootdataI2CAddress(bootdataI2CAddress) {}

// By the language's rules, `initialFlip`, the two addresses, `profileConfig` and then
// `ap1302Sensor` are destroyed in that order, all before the ZkGenericCamera base.
ZkZelkorCamera::~ZkZelkorCamera() = default;

// The whole request is handed to `ap1302Sensor`, and its return code comes back unchanged.
int ZkZelkorCamera::GetSensorUniqueID(std::string& uniqueId) { return ap1302Sensor.GetSensorUniqueID(uniqueId); }

// Reads register `reg` of the sensor chosen by `sid` through `ap1302Sensor`. `value` is filled
// only as far as that object fills it, and its return code passes through.
int ZkZelkorCamera::AP1302SensorRegisterRead(uint16_t sid, uint16_t reg, uint16_t& value) {
  return ap1302Sensor.AP1302SensorRegisterRead(sid, reg, value);
}

// Writes through `ap1302Sensor` in the same way as the read above, with its return code passed
// through unchanged.
int ZkZelkorCamera::AP1302SensorRegisterWrite(uint16_t sid, uint16_t reg, uint16_t value) {
  return ap1302Sensor.AP1302SensorRegisterWrite(sid, reg, value);
}

// Default bodies: the operation is not supported by this camera's family.
int ZkZelkorCamera::GetUSBFirmwareVersion(std::string&) { return -1; }
// Each default from here on returns -1 without a message and without touching its output
// parameters, so a caller must check the result before reading any output.
int ZkZelkorCamera::GetKORAFirmwareVersion(std::string&) { return -1; }
// ReadBytes, WriteWord and GetCurrentSensorFormat all go through these generic I2C slots. With
// these defaults, every tunnel register access and the sensor format query fail with -1 unless the
// family overrides them.
int ZkZelkorCamera::GenericI2CRawRead(uint8_t, uint16_t, uint8_t*) { return -1; }
int ZkZelkorCamera::GenericI2CRead(uint8_t, uint8_t, uint32_t, uint16_t, uint8_t*) { return -1; }
int ZkZelkorCamera::GenericI2CWrite(uint8_t, uint8_t, uint32_t, uint16_t, const uint8_t*) { return -1; }
int ZkZelkorCamera::GetHeaderVersion(uint8_t&) { return -1; }
int ZkZelkorCamera::GetBootdataHeaderV2(std::unique_ptr<ZkHeaderV2>&) { return -1; }
int ZkZelkorCamera::GetBootdataHeaderV3(std::unique_ptr<ZkHeaderV3>&) { return -1; }
// The default reports ZK_UPGRADE_FAILED at once and never calls `progress`.
ZK_UPGRADE_RESULT ZkZelkorCamera::UpgradeSensorFW(std::string, std::function<void(int)>) { return ZK_UPGRADE_FAILED; }
int ZkZelkorCamera::WriteIntrinsicsFromBinary(std::string) { return -1; }
int ZkZelkorCamera::FlashProductInfo(std::string) { return -1; }
int ZkZelkorCamera::FlashEraseAllUnsecure() { return -1; }
int ZkZelkorCamera::WriteIntrinsics(ZkIntrinsics) { return -1; }
int ZkZelkorCamera::GetIntrinsics(ZkIntrinsics&) { return -1; }
int ZkZelkorCamera::CheckProduct(std::string&, std::string&) { return -1; }
int ZkZelkorCamera::GetBSLMode(uint8_t&) { return -1; }
int ZkZelkorCamera::SetBSLMode(uint8_t) { return -1; }
// The eHDR controls read and write the AP1302 only through these two slots. With the defaults, a
// control whose support gate passes still returns -1 at its first register access.
int ZkZelkorCamera::AP1302I2CRead(uint16_t, uint16_t&) { return -1; }
int ZkZelkorCamera::AP1302I2CWrite(uint16_t, uint16_t) { return -1; }
int ZkZelkorCamera::GetOSPProfileConfig(std::string&) { return -1; }
int ZkZelkorCamera::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG&) { return -1; }
int ZkZelkorCamera::SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG) { return -1; }
// The current gain and exposure readings have no family-independent source, so both report -1.
int ZkZelkorCamera::GetCurrentGain(uint8_t&) { return -1; }
int ZkZelkorCamera::GetCurrentExposure(uint32_t&) { return -1; }
int ZkZelkorCamera::GetMaxFPS(uint8_t&) { return -1; }
int ZkZelkorCamera::SetMaxFPS(uint8_t) { return -1; }
int ZkZelkorCamera::GetThroughPut(uint16_t&) { return -1; }
int ZkZelkorCamera::SetThroughPut(uint16_t) { return -1; }
// The ISP layer's slot table dispatches integer properties here. GetISPImageProcessing then
// returns -1 and leaves its exported value as it was.
int ZkZelkorCamera::GetExposureMode(int&, int&) { return -1; }
int ZkZelkorCamera::SetExposureMode(int) { return -1; }
int ZkZelkorCamera::GetExposure(int&, int&) { return -1; }
int ZkZelkorCamera::SetExposure(int) { return -1; }
int ZkZelkorCamera::GetExposureMinimum(int&, int&) { return -1; }
int ZkZelkorCamera::SetExposureMinimum(int) { return -1; }
int ZkZelkorCamera::GetExposureMaximum(int&, int&) { return -1; }
int ZkZelkorCamera::SetExposureMaximum(int) { return -1; }
int ZkZelkorCamera::GetGain(int&, int&) { return -1; }
int ZkZelkorCamera::SetGain(int) { return -1; }
// For the floating slots from here down, GetISPImageProcessing still overwrites the exported
// value: it is converted from the zero-initialised local double even though the slot failed.
int ZkZelkorCamera::GetBacklightCompensation(double&, int&) { return -1; }
int ZkZelkorCamera::SetBacklightCompensation(double) { return -1; }
int ZkZelkorCamera::GetWhiteBalanceMode(int&, int&) { return -1; }
int ZkZelkorCamera::SetWhiteBalanceMode(int) { return -1; }
int ZkZelkorCamera::GetWhiteBalanceTemperature(int&, int&) { return -1; }
int ZkZelkorCamera::SetWhiteBalanceTemperature(int) { return -1; }
int ZkZelkorCamera::GetBrightness(double&, int&) { return -1; }
int ZkZelkorCamera::SetBrightness(double) { return -1; }
int ZkZelkorCamera::GetGamma(double&, int&) { return -1; }
int ZkZelkorCamera::SetGamma(double) { return -1; }
int ZkZelkorCamera::GetSaturation(double&, int&) { return -1; }
int ZkZelkorCamera::SetSaturation(double) { return -1; }
int ZkZelkorCamera::GetContrast(double&, int&) { return -1; }
int ZkZelkorCamera::SetContrast(double) { return -1; }
int ZkZelkorCamera::GetSharpness(double&, int&) { return -1; }
int ZkZelkorCamera::SetSharpness(double) { return -1; }
int ZkZelkorCamera::GetDenoise(double&, int&) { return -1; }
int ZkZelkorCamera::SetDenoise(double) { return -1; }
int ZkZelkorCamera::GetDigitalZoom(double&, int&) { return -1; }
int ZkZelkorCamera::SetDigitalZoom(double) { return -1; }
int ZkZelkorCamera::GetPan(double&, int&) { return -1; }
int ZkZelkorCamera::SetPan(double) { return -1; }
int ZkZelkorCamera::GetTilt(double&, int&) { return -1; }
int ZkZelkorCamera::SetTilt(double) { return -1; }
int ZkZelkorCamera::GetSpecialEffects(int&, int&) { return -1; }
int ZkZelkorCamera::SetSpecialEffects(int) { return -1; }
// SettleInitialFlip reads the flip through GetFlip, so with this default InitialFlip's read
// reports failure. While the flip cannot be settled, SetISPImageProcessing then refuses to set it.
int ZkZelkorCamera::GetFlip(int&, int&) { return -1; }
int ZkZelkorCamera::SetFlip(int) { return -1; }
int ZkZelkorCamera::GetJPEGQuality(int&, int&) { return -1; }
int ZkZelkorCamera::SetJPEGQuality(int) { return -1; }
int ZkZelkorCamera::GetFlickMode(int&, int&) { return -1; }
int ZkZelkorCamera::SetFlickMode(int) { return -1; }
// The timestamp and frame counter have no defaults beyond failure. A family may implement the
// resets with ResetCounter.
int ZkZelkorCamera::GetTimestamp(float&) { return -1; }
int ZkZelkorCamera::ResetTimestamp() { return -1; }
int ZkZelkorCamera::GetFrameCount(uint8_t&) { return -1; }
int ZkZelkorCamera::ResetFrameCount() { return -1; }
// The trigger mode slots, like the rest, are reached through the ISP slot table.
int ZkZelkorCamera::GetTriggerMode(int&, int&) { return -1; }
int ZkZelkorCamera::SetTriggerMode(int) { return -1; }
// With no family description, eHDRGate returns false before it logs anything or fills its
// `function` string. Every eHDR getter and setter therefore returns -1 silently.
const ZkZelkorCamera::eHDRFamily* ZkZelkorCamera::eHDR() const { return nullptr; }
// Exporting the sensor configuration writes no file and returns -1.
int ZkZelkorCamera::ExportSensorConfig(std::string) { return -1; }
int ZkZelkorCamera::GetMCUType(ZK_MCU_TYPE&) { return -1; }
// ResetCounter asks for the work mode first, so with this default it returns -1 before reading any
// register.
int ZkZelkorCamera::GetSensorWorkMode(ZK_SENSOR_MODE&) { return -1; }
// The IMU slots below fail in the same way: their vectors, structures and floats are left exactly
// as the caller passed them.
int ZkZelkorCamera::EnableIMUMode(ZK_IMU_MODE) { return -1; }
int ZkZelkorCamera::RebootIMUMode(ZK_IMU_MODE) { return -1; }
int ZkZelkorCamera::GetIMUAccData(std::vector<float>&, ZK_IMU_SELF_TEST_MODE) { return -1; }
int ZkZelkorCamera::GetIMUGyrData(std::vector<float>&, ZK_IMU_SELF_TEST_MODE) { return -1; }
int ZkZelkorCamera::GetISPUData(ZkImuIspu&) { return -1; }
int ZkZelkorCamera::GetIMUTemperature(float&) { return -1; }
int ZkZelkorCamera::GetIMUSensorTime(float&) { return -1; }
int ZkZelkorCamera::EnableIMUSelfTestMode(ZK_IMU_SELF_TEST_MODE) { return -1; }
// The self-test result structure is left as the caller passed it.
int ZkZelkorCamera::GetIMUSelfTestData(IMUSelfTest&) { return -1; }
