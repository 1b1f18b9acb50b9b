// The IMU behind the microcontroller of the UCC cameras: mode, reboot, samples, self-test and processing unit.
#include <windows.h>

#include <array>
#include <cstring>

#include "Logger.h"
#include "ZkUCBCamera.h"

namespace {

// The accelerometer samples and the self-test block are read from the same address.
constexpr uint16_t kMode = 0x5000;
constexpr uint16_t kAccelerometer = 0x5002;
constexpr uint16_t kSelfTest = 0x5002;
constexpr uint16_t kGyroscope = 0x500E;
constexpr uint16_t kTemperature = 0x501A;
constexpr uint16_t kSensorTime = 0x501E;
constexpr uint16_t kSelection = 0x5034;
constexpr uint16_t kProcessingUnit = 0x5036;

constexpr uint8_t kReady = 8;
// EnableIMUMode reads the mode up to kEnableRetries + 1 times, 12 in all, kPollMs apart, before
// giving up.
constexpr int kEnableRetries = 11;
constexpr DWORD kEnableWaitMs = 1000;
constexpr DWORD kPollMs = 100;
constexpr DWORD kRebootWaitMs = 500;
constexpr DWORD kSelfTestWaitMs = 1000;
constexpr DWORD kSelfTestSettleMs = 100;
// The status byte is the last byte of the 50-byte block.
constexpr std::size_t kSelfTestBlock = 50;
constexpr std::size_t kSelfTestStatus = 49;
constexpr uint8_t kSelfTestDone = 7;
constexpr std::size_t kSelfTestDiscarded = 32;

constexpr const char* kRefused = "The IMU Data is not allowed to retrieved.";

// Only modes 0 to 2 pass. The axis reads and the self-test setup refuse any other mode with a
// warning.
bool Selectable(ZK_IMU_SELF_TEST_MODE mode) { return mode >= 0 && mode <= 2; }

// A 4-byte group as a signed 16-bit sample.
float Group(const uint8_t* bytes) {
  // Joins the bytes high first, then folds values from 0x8000 up by subtracting 0x10000. For
  // example, 0x0000FFFF becomes -1 and 0x00008000 becomes -32768.
  auto v = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
  if (v >= 0x8000) v -= 0x10000;
  return static_cast<float>(v);
}

// For a sample of 1000, acceleration gives 1000 × 8 × 0.0305 = 244 and angular rate gives 1000 ×
// 2000 × 0.0305 / 1000 = 61.
float Acceleration(const uint8_t* bytes) { return Group(bytes) * 8.0f * 0.0305f; }
float AngularRate(const uint8_t* bytes) { return Group(bytes) * 2000.0f * 0.0305f / 1000.0f; }

// Joins the four bytes low first and copies the bits into a float through memcpy.
float LittleEndianFloat(const uint8_t* bytes) {
  const uint32_t bits = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Passes only when the device info names the UCC product type. Any other type logs `message` at
// `function`.
bool ZkUCBCamera::IMUGate(const char* function, const char* message) {
  if (DeviceInfo().productType == ZK_CAMERA_PRODUCT_TYPE_UCC) return true;
  LogErrorAt(function, "{}", message);
  return false;
}

int ZkUCBCamera::EnableIMUMode(ZK_IMU_MODE mode) {
  constexpr const char* kFunction = "ZkUCBCamera::EnableIMUMode";
  if (!IMUGate(kFunction, "Enable IMU mode is not supported on this device.")) return -1;
  // Modes 1 and 2 write 0x0001 or 0x0008 and then wait kEnableWaitMs. Any other mode only polls
  // for the ready state.
  if (mode == 1 || mode == 2) {
    if (WriteWord(kMode, mode == 1 ? 0x0001 : 0x0008) != 0) return -1;
    Sleep(kEnableWaitMs);
  }
  for (int retries = 0;; ++retries) {
    uint16_t word = 0;
    if (ReadWord(kMode, word) != 0) return -1;
    // Ready when the high byte of the mode word equals kReady, as in 0x0801.
    if ((word >> 8) == kReady) return 0;
    if (retries == kEnableRetries) {
      LogErrorAt(kFunction, "IMU disable check failed after {} retries", kEnableRetries);
      return -1;
    }
    Sleep(kPollMs);
  }
}

// Writes 0 to the mode register and waits kRebootWaitMs before re-enabling with `mode`. A failed
// enable is logged again here and returns -1.
int ZkUCBCamera::RebootIMUMode(ZK_IMU_MODE mode) {
  constexpr const char* kFunction = "ZkUCBCamera::RebootIMUMode";
  if (!IMUGate(kFunction, "Reset IMU mode is not supported on this device.")) return -1;
  if (WriteWord(kMode, 0x0000) != 0) return -1;
  Sleep(kRebootWaitMs);
  if (EnableIMUMode(mode) != 0) {
    LogErrorAt(kFunction, "Failed to enable IMU.");
    return -1;
  }
  return 0;
}

// The selection word is read before the mode check, so a failed read returns -1 even for a mode
// that would be refused.
int ZkUCBCamera::ReadIMUAxes(uint16_t reg, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode, bool accelerometer,
                             const char* function) {
  uint16_t selection = 0;
  if (ReadWord(kSelection, selection) != 0) return -1;
  if (!Selectable(mode)) {
    LogWarnAt(function, kRefused);
    return -1;
  }
  // Accelerometer mode goes into bits 0–1 as is. Gyroscope mode goes into bits 2–3 with 2 written
  // as 3, so mode 1 gives 0x04 and mode 2 gives 0x0C. All other selection bits are kept.
  const uint16_t field =
      accelerometer ? static_cast<uint16_t>(mode) : static_cast<uint16_t>((mode == 2 ? 3 : mode) << 2);
  const uint16_t mask = accelerometer ? 0x03 : 0x0C;
  if (WriteWord(kSelection, static_cast<uint16_t>((selection & ~mask) | field)) != 0) return -1;
  std::array<uint8_t, 12> bytes{};
  if (ReadBytes(reg, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  // Each axis is a 4-byte group, so the 12 bytes append X, Y and Z in that order.
  for (std::size_t axis = 0; axis < 3; ++axis) {
    data.push_back(accelerometer ? Acceleration(&bytes[axis * 4]) : AngularRate(&bytes[axis * 4]));
  }
  return 0;
}

int ZkUCBCamera::GetIMUAccData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) {
  constexpr const char* kFunction = "ZkUCBCamera::GetIMUAccData";
  if (!IMUGate(kFunction, "Get IMU Accelerometer Data is not supported on this device.")) return -1;
  return ReadIMUAxes(kAccelerometer, data, mode, true, kFunction);
}

int ZkUCBCamera::GetIMUGyrData(std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) {
  constexpr const char* kFunction = "ZkUCBCamera::GetIMUGyrData";
  if (!IMUGate(kFunction, "Get IMU Gyroscope is not supported on this device.")) return -1;
  return ReadIMUAxes(kGyroscope, data, mode, false, kFunction);
}

int ZkUCBCamera::GetISPUData(ZkImuIspu& data) {
  if (!IMUGate("ZkUCBCamera::GetISPUData", "Get ISPU data is not supported on this device.")) return -1;
  std::array<uint8_t, 28> bytes{};
  if (ReadBytes(kProcessingUnit, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  // Seven floats at 4-byte steps fill x, y, z, w, yaw, pitch and roll from the 28 bytes.
  float* const fields[] = {&data.x, &data.y, &data.z, &data.w, &data.yaw, &data.pitch, &data.roll};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = LittleEndianFloat(&bytes[i * 4]);
  return 0;
}

int ZkUCBCamera::GetIMUTemperature(float& celsius) {
  if (!IMUGate("ZkUCBCamera::GetIMUTemperature", "Get IMU Temperature is not supported on this device.")) return -1;
  std::array<uint8_t, 4> bytes{};
  if (ReadBytes(kTemperature, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  // Group / 256 + 25, so a group of 512 gives 27 degrees.
  celsius = static_cast<float>(static_cast<double>(Group(bytes.data())) / 256 + 25);
  return 0;
}

int ZkUCBCamera::GetIMUSensorTime(float& seconds) {
  if (!IMUGate("ZkUCBCamera::GetIMUSensorTime", "Get IMU Sensor Time is not supported on this device.")) return -1;
  std::array<uint8_t, 4> bytes{};
  if (ReadBytes(kSensorTime, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  const uint32_t ticks = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  // Each tick is 2.5e-5 s, so 40000 ticks give 1 s.
  seconds = static_cast<float>(static_cast<double>(static_cast<float>(ticks)) * 2.5e-5);
  return 0;
}

int ZkUCBCamera::EnableIMUSelfTestMode(ZK_IMU_SELF_TEST_MODE mode) {
  constexpr const char* kFunction = "ZkUCBCamera::EnableIMUSelfTestMode";
  if (!IMUGate(kFunction, "Enable IMU self test mode is not supported on this device.")) return -1;
  if (!Selectable(mode)) {
    LogWarnAt(kFunction, kRefused);
    return -1;
  }
  // The mode indexes this three-word table for the selection register. After kSelfTestWaitMs, 32
  // bytes at kSelfTest are read and dropped before a short settle.
  constexpr std::array<uint16_t, 3> kWords = {0x0000, 0x0005, 0x000E};
  if (WriteWord(kSelection, kWords[mode]) != 0) return -1;
  Sleep(kSelfTestWaitMs);
  std::array<uint8_t, kSelfTestDiscarded> discarded{};
  if (ReadBytes(kSelfTest, static_cast<uint16_t>(discarded.size()), discarded.data()) != 0) return -1;
  Sleep(kSelfTestSettleMs);
  return 0;
}

// A block whose status is not yet done is read once more after a pause; that second block is the result.
int ZkUCBCamera::GetIMUSelfTestData(IMUSelfTest& result) {
  if (!IMUGate("ZkUCBCamera::GetIMUSelfTestData", "Get IMU self test data is not supported on this device.")) {
    return -1;
  }
  std::array<uint8_t, kSelfTestBlock> block{};
  if (ReadBytes(kSelfTest, static_cast<uint16_t>(block.size()), block.data()) != 0) return -1;
  if (block[kSelfTestStatus] != kSelfTestDone) {
    Sleep(kSelfTestSettleMs);
    if (ReadBytes(kSelfTest, static_cast<uint16_t>(block.size()), block.data()) != 0) return -1;
  }
  // Bytes 0–11 hold the acceleration axes and 12–23 the angular rates, decoded like the sample
  // reads.
  result.accX = Acceleration(&block[0]);
  result.accY = Acceleration(&block[4]);
  result.accZ = Acceleration(&block[8]);
  result.gyrX = AngularRate(&block[12]);
  result.gyrY = AngularRate(&block[16]);
  result.gyrZ = AngularRate(&block[20]);
  return 0;
}
