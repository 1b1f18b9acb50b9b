// The firmware object of the AP1302 modules: the product check, by the processor's boot-data stage or by bringing
// the processor up by hand and reading the sensor through its sensor window.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "SensorNameAndColorType.h"
#include "ZkKORBFirmwareUpgrade.h"
#include "core/Logger.h"
#include "families/AP1302Registers.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

constexpr const char* kCheck = "ZkKORBFirmwareUpgrade::CheckProduct";
constexpr uint8_t kIspAddress = 0x3D;
constexpr uint8_t kRegisterWidth = 2;
constexpr DWORD kWriteSettleMs = 50;
constexpr DWORD kPollMs = 100;
constexpr int kPolls = 20;
constexpr uint16_t kWindowGo = 0xE000;
constexpr uint16_t kWindowControl = 0xE004;
constexpr uint16_t kWindowSensor = 0xE008;
constexpr uint16_t kWindowRegister = 0xE00C;
constexpr uint16_t kWindowValue = 0xE010;
constexpr uint8_t kControlAddress = 0x08;
constexpr uint8_t kControlRead = 0x01;

struct Write {
  uint16_t reg;
  std::array<uint8_t, 4> bytes;
};

// The processor's start-up by hand, in this order.
constexpr std::array<Write, 11> kBringUp = {{
    {0xF038, {0x00, 0x20, 0x00, 0x00}},
    {0xE008, {0x00, 0x00, 0x07, 0x8F}},
    {0xF038, {0x00, 0x2B, 0x00, 0x00}},
    {0xE020, {0x04, 0x40, 0x02, 0x01}},
    {0xF038, {0x00, 0x2A, 0x00, 0x00}},
    {0xE000, {0x00, 0x00, 0x04, 0x90}},
    {0xE004, {0x00, 0x00, 0x06, 0x9A}},
    {0xE000, {0x00, 0x00, 0x04, 0x9A}},
    {0xF038, {0x00, 0x29, 0x00, 0x00}},
    {0xE014, {0x00, 0x1E, 0x00, 0xEF}},
    {0xE028, {0x00, 0x1E, 0x00, 0xEF}},
}};

// How a step of the check ended: a failed transfer ends the whole check at once; a mismatch only this step.
enum class Outcome { kDone, kMismatch, kTransferFailed };

// The processor's registers at 0x3D through the camera's I2C operations.
class Isp {
 public:
  explicit Isp(ZkZelkorCamera& camera) : camera_(camera) {}

  // A write followed by its settling wait; false when the transfer failed.
  bool Write(uint16_t reg, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> data(bytes);
    const bool done =
        camera_.GenericI2CWrite(kIspAddress, kRegisterWidth, reg, static_cast<uint16_t>(data.size()), data.data()) == 0;
    if (done) Sleep(kWriteSettleMs);
    return done;
  }
  template <std::size_t N>
  bool Read(uint16_t reg, std::array<uint8_t, N>& bytes) {
    return camera_.GenericI2CRead(kIspAddress, kRegisterWidth, reg, N, bytes.data()) == 0;
  }
  // Reads `reg` until it holds `expected`, at most 20 times, waiting after each other answer; `bytes` keeps the last.
  template <std::size_t N>
  Outcome Poll(uint16_t reg, const std::array<uint8_t, N>& expected, std::array<uint8_t, N>& bytes) {
    for (int poll = 0; poll < kPolls; ++poll) {
      if (!Read(reg, bytes)) return Outcome::kTransferFailed;
      if (bytes == expected) return Outcome::kDone;
      Sleep(kPollMs);
    }
    return Outcome::kMismatch;
  }

  // Register `reg` of the sensor at `sensor` through the processor's sensor window.
  Outcome WindowRead(uint16_t sensor, uint16_t reg, uint16_t& value) {
    const auto sensorByte = static_cast<uint8_t>(sensor);
    if (!Write(kWindowSensor, {0, 0, 0, sensorByte}) || !Write(kWindowControl, {0, 0, 0, kControlAddress}) ||
        !Write(kWindowRegister, {0, 0, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)}) ||
        !Write(kWindowGo, {0, 0, 0, 1})) {
      return Outcome::kTransferFailed;
    }
    Outcome outcome = Go();
    if (outcome != Outcome::kDone) return outcome;
    outcome = CheckControl(kControlRead - 1, "first");
    if (outcome != Outcome::kDone) return outcome;
    if (!Write(kWindowControl, {0, 0, 0, kControlRead}) || !Write(kWindowGo, {0, 0, 0, 1})) {
      return Outcome::kTransferFailed;
    }
    outcome = Go();
    if (outcome != Outcome::kDone) return outcome;
    outcome = CheckControl(kControlRead, "second");
    if (outcome != Outcome::kDone) return outcome;
    std::array<uint8_t, 4> bytes{};
    if (!Read(kWindowValue, bytes)) return Outcome::kTransferFailed;
    value = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    return Outcome::kDone;
  }

 private:
  // Waits for the window's transfer to finish.
  Outcome Go() {
    std::array<uint8_t, 4> bytes{};
    const Outcome outcome = Poll(kWindowGo, {}, bytes);
    if (outcome == Outcome::kMismatch) {
      LogWarnAt(kCheck, "Check ISP ADV_SIPM_GO fail, error = {:02x}{:02x}{:02x}{:02x}", bytes[0], bytes[1], bytes[2],
                bytes[3]);
    }
    return outcome;
  }
  // The control word must read back as the transfer it named.
  Outcome CheckControl(uint8_t expected, const char* which) {
    std::array<uint8_t, 4> bytes{};
    if (!Read(kWindowControl, bytes)) return Outcome::kTransferFailed;
    if (bytes == std::array<uint8_t, 4>{0, 0, 0, expected}) return Outcome::kDone;
    LogWarnAt(kCheck, "Check ISP {} ADV_SIPM_0_CTL fail, error = {:02x}{:02x}{:02x}{:02x}", which, bytes[0], bytes[1],
              bytes[2], bytes[3]);
    return Outcome::kMismatch;
  }

  ZkZelkorCamera& camera_;
};

// Starts the processor by hand; kDone once it is up and its boot-data stage cleared.
Outcome BringUp(Isp& isp) {
  std::array<uint8_t, 2> bytes{};
  if (!isp.Write(0xF05A, {0x00, 0x14})) return Outcome::kTransferFailed;
  Outcome outcome = isp.Poll(AP1302::kChipId, {0x02, 0x65}, bytes);
  if (outcome == Outcome::kMismatch) LogErrorAt(kCheck, "Can not found the ISP!");
  if (outcome != Outcome::kDone) return outcome;
  LogInfoAt(kCheck, "Found the ISP!");
  for (const Write& write : kBringUp) {
    if (!isp.Write(write.reg, {write.bytes[0], write.bytes[1], write.bytes[2], write.bytes[3]})) {
      return Outcome::kTransferFailed;
    }
  }
  outcome = isp.Poll(AP1302::kIspError, {}, bytes);
  if (outcome == Outcome::kMismatch) {
    LogErrorAt(kCheck, "Check ISP error fail, error = {:02x}{:02x}", bytes[0], bytes[1]);
  }
  if (outcome != Outcome::kDone) return outcome;
  outcome = isp.Poll(AP1302::kBootStage, {}, bytes);
  if (outcome == Outcome::kMismatch) {
    LogErrorAt(kCheck, "Check ISP BOOTDATA STAGE fail, error = {:02x}{:02x}", bytes[0], bytes[1]);
  }
  return outcome;
}

// The sensor through the window of a processor brought up by hand; false when a transfer failed.
bool ReadSensorByWindow(Isp& isp, uint16_t& chip, uint16_t& customer) {
  for (std::size_t i = 0; i < AP1302::kSensorAddresses.size(); ++i) {
    const uint16_t sensor = AP1302::kSensorAddresses[i];
    LogDebugAt(kCheck, "Check Sensor {} ID 0x{:02x}", i, sensor);
    Outcome outcome = isp.WindowRead(sensor, AP1302::kSensorChipId, chip);
    if (outcome == Outcome::kTransferFailed) return false;
    if (outcome == Outcome::kMismatch || chip == 0) continue;
    LogDebugAt(kCheck, "Sensor chip ID: 0x{:04x}", chip);
    outcome = isp.WindowRead(sensor, AP1302::kSensorCustomerId, customer);
    if (outcome == Outcome::kTransferFailed) return false;
    if (outcome == Outcome::kMismatch) continue;
    LogDebugAt(kCheck, "Sensor customer ID: 0x{:04x}", customer);
    if (customer != 0) break;
  }
  return true;
}

// The sensor through the processor's own sensor access, once it has loaded its boot data.
void ReadSensorByBootdata(ZkZelkorCamera& camera, uint16_t& chip, uint16_t& customer) {
  for (const uint16_t sensor : AP1302::kSensorAddresses) {
    camera.AP1302SensorRegisterRead(sensor, AP1302::kSensorChipId, chip);
    LogDebugAt(kCheck, "Sensor chip ID: 0x{:04x}", chip);
    if (chip == 0) continue;
    camera.AP1302SensorRegisterRead(sensor, AP1302::kSensorCustomerId, customer);
    LogDebugAt(kCheck, "Sensor customer ID: 0x{:04x}", customer);
    if (customer != 0) break;
  }
}

}  // namespace

int ZkKORBFirmwareUpgrade::CheckProduct(std::string& productName, std::string& colorType) {
  Isp isp(*camera);
  std::array<uint8_t, 2> stage{};
  if (!isp.Read(AP1302::kBootStage, stage)) return -1;
  uint16_t chip = 0;
  uint16_t customer = 0;
  if (stage == std::array<uint8_t, 2>{0xFF, 0xFF}) {
    // Its reads' results are not looked at; one that gave up waiting for the bus left its value as it was.
    const ModuleBusLock::GiveUpWatch watch;
    ReadSensorByBootdata(*camera, chip, customer);
    if (watch.GaveUp()) return -1;
  } else if (BringUp(isp) != Outcome::kDone || !ReadSensorByWindow(isp, chip, customer)) {
    return -1;
  }
  auto [name, letter] = GetSensorNameAndColorType(chip, customer);
  if (name.empty()) {
    LogErrorAt(kCheck, "Unknown sensor chip");
    return -1;
  }
  productName = "KORB-" + name;
  colorType = std::move(letter);
  return 0;
}
