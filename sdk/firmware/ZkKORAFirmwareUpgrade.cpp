// The firmware object of the microcontroller modules: the module queries.
#include "ZkKORAFirmwareUpgrade.h"

#include <windows.h>

#include "KoraRegisters.h"
#include "SensorNameAndColorType.h"
#include "core/Logger.h"
#include "families/CompareVersion.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

// The IMU address, register and identity that CheckProduct probes to tell the two board kinds
// apart.
constexpr uint8_t kImuI2CAddress = 0x6A;
constexpr uint8_t kImuIdentityRegister = 0x0F;
constexpr uint8_t kKORCImuIdentity = 0x22;
// The worst case is 500 ms, then 19 reads each followed by 200 ms, about 4.3 s in all before -1.
constexpr int kSensorIdPolls = 19;
constexpr DWORD kSensorIdStartMs = 500;
constexpr DWORD kSensorIdPollMs = 200;

// First byte high: {0x12, 0x34} gives 0x1234.
constexpr uint16_t BigEndian(const uint8_t (&bytes)[2]) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

}  // namespace

ZkKORAFirmwareUpgrade::ZkKORAFirmwareUpgrade(ZkZelkorCamera* camera, uint8_t mcuI2CAddress)
    : camera(camera), mcuI2CAddress(mcuI2CAddress) {}

int ZkKORAFirmwareUpgrade::GetMCUType(ZK_MCU_TYPE& type) {
  uint8_t bytes[2] = {};
  if (camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kMCUTypeRegister, sizeof bytes, bytes) < 0)
    return -1;
  // Only the second byte decides. An unrecognised value still returns 0 with ZK_MCU_TYPE_UNKNOWN.
  type = bytes[1] == 0 ? ZK_MCU_TYPE_REV_A : bytes[1] == 1 ? ZK_MCU_TYPE_REV_B : ZK_MCU_TYPE_UNKNOWN;
  return 0;
}

int ZkKORAFirmwareUpgrade::GetFirmwareVersion(std::string& version) {
  uint8_t bytes[4] = {};
  if (camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kFirmwareVersionRegister, sizeof bytes, bytes) <
      0) {
    return -1;
  }
  version = VersionText(bytes);
  return 0;
}

// The transfers' results are not looked at, but the IMU probe's: a module that does not answer runs into the
// identification time-out, its buffers left as they started. A transfer that gave up waiting for the bus ends the
// check with -1: its bytes say nothing of the module.
int ZkKORAFirmwareUpgrade::CheckProduct(std::string& productName, std::string& colorType) {
  constexpr const char* kName = "ZkKORAFirmwareUpgrade::CheckProduct";
  const ModuleBusLock::GiveUpWatch watch;
  // {0x00, 0x01} is the request written. The polls overwrite the buffer, and the loop ends once
  // both bytes read zero.
  uint8_t status[2] = {0x00, 0x01};
  camera->GenericI2CWrite(mcuI2CAddress, KORA::kRegisterWidth, KORA::kSensorIdRequestRegister, sizeof status, status);
  if (watch.GaveUp()) return -1;
  Sleep(kSensorIdStartMs);
  for (int poll = 1;; ++poll) {
    camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kSensorIdRequestRegister, sizeof status, status);
    if (watch.GaveUp()) return -1;
    LogDebugAt(kName, "Check SID SID status: 0x{:02x}{:02x}", status[0], status[1]);
    if (status[0] == 0 && status[1] == 0) break;
    Sleep(kSensorIdPollMs);
    // Checked after the pause, so the last failing poll still waits 200 ms before -1.
    if (poll == kSensorIdPolls) {
      LogErrorAt(kName, "Check SID status fail, error = 0x{:02x}{:02x}", status[0], status[1]);
      return -1;
    }
  }
  uint8_t chip[2] = {};
  uint8_t customer[2] = {};
  camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kSensorChipRegister, sizeof chip, chip);
  camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kSensorCustomerRegister, sizeof customer, customer);
  if (watch.GaveUp()) return -1;
  LogDebugAt(kName, "Sensor chip ID: 0x{:04x}", BigEndian(chip));
  LogDebugAt(kName, "Sensor customer ID: 0x{:04x}", BigEndian(customer));
  auto [sensorName, colorLetter] = GetSensorNameAndColorType(BigEndian(chip), BigEndian(customer));
  // An empty name from the table means the chip and customer pair is unknown.
  if (sensorName.empty()) {
    LogErrorAt(kName, "Unknown sensor chip");
    return -1;
  }
  uint8_t board[2] = {};
  camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, KORA::kMCUTypeRegister, sizeof board, board);
  if (watch.GaveUp()) return -1;
  std::string prefix = "KORA-";
  // A nonzero second byte leads to the IMU probe. Only a successful read of the expected identity
  // gives "KORC-"; anything else keeps "KORA-".
  if (board[1] != 0) {
    uint8_t imu = 0;
    const int probe = camera->GenericI2CRead(kImuI2CAddress, 1, kImuIdentityRegister, 1, &imu);
    if (watch.GaveUp()) return -1;
    LogDebugAt(kName, "IMU chip ID: 0x{:02x}", imu);
    if (probe == 0 && imu == kKORCImuIdentity) {
      LogDebugAt(kName, "IMU exists, the board is KORC_N (ID: 0x{:02x})", imu);
      prefix = "KORC-";
    } else {
      LogDebugAt(kName, "IMU doesn't exist, the board is KORA_N (ID: 0x{:02x})", imu);
    }
  } else {
    LogDebugAt(kName, "The board is KORA_T (ID: 0x{:02x})", board[0]);
  }
  // Both outputs are written only here, on success.
  productName = prefix + sensorName;
  colorType = std::move(colorLetter);
  return 0;
}
