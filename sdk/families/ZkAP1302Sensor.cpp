// The image-sensor registers behind the AP1302: the processor's transfer engine, and the sensor unique identifier.
#include "ZkAP1302Sensor.h"

#include <windows.h>

#include <array>
#include <memory>

#include "AP1302Registers.h"
#include "ModuleBusLock.h"
#include "ZkZelkorCamera.h"
#include "core/Logger.h"

namespace {

constexpr uint16_t kTransferSource = 0x60A0;
constexpr uint16_t kTransferValue = 0x60A2;
constexpr uint16_t kTransferTarget = 0x60A4;
constexpr uint16_t kTransferRegister = 0x60A6;
constexpr uint16_t kTransferOffset = 0x60A8;
constexpr uint16_t kTransferWidth = 0x60AA;
constexpr uint16_t kTransferStatus = 0x60AC;
constexpr uint16_t kStartRead = 0x6032;
constexpr uint16_t kStartWrite = 0x0301;
constexpr uint16_t kBusyBits = 0x0007;
constexpr int kReadPolls = 21;
constexpr int kWritePolls = 20;

constexpr uint16_t kWakeRequest = 0x0380;
constexpr int kWakePolls = 10;
constexpr DWORD kWakePollMs = 5;
constexpr int kChipIdTries = 50;
constexpr DWORD kChipIdRetryMs = 10;
constexpr DWORD kSettleMs = 500;

constexpr uint16_t kFuseTrigger = 0x304A;
constexpr uint16_t kFuseControl = 0x304C;
constexpr int kFuseWords = 8;
constexpr uint16_t kFixChecksumNone = 0xFFFF;

constexpr const char* kRead = "AP1302SensorRegisterRead";
constexpr const char* kWrite = "AP1302SensorRegisterWrite";
constexpr const char* kUniqueId = "GetSensorUniqueID";

uint16_t FuseBase(uint16_t chipId) { return chipId == 0x2557 || chipId == 0x0F56 ? 0x34C0 : 0x3800; }

}  // namespace

const std::string& ZkAP1302Sensor::Name() const { return owner->DeviceInfo().deviceName; }

template <class Steps>
int ZkAP1302Sensor::Transfer(const char* operation, const Steps& steps) {
  const DeferredLines lines;
  const ModuleBusLock::TransferTurn engine(ModuleBusLock::Of(owner->DeviceInfo().path));
  if (!engine) {
    LogError("{}: {} Transfer Engine Busy: another transfer has not ended within {} ms", Name(), operation,
             ModuleBusLock::kWait.count());
    return -1;
  }
  return steps();
}

// A read that gave up says nothing of the processor: false after that read's own line.
bool ZkAP1302Sensor::CheckChipId(const char* operation) {
  const ModuleBusLock::GiveUpWatch busTaken;
  uint16_t id = 0;
  if (owner->AP1302I2CRead(AP1302::kChipId, id) != 0) {
    if (!busTaken.GaveUp()) LogError("{}: {} Check ISP ID Fail!", Name(), operation);
    return false;
  }
  LogDebug("{}: {} ISP IS WORKING! ISP_ID:0x{:x}", Name(), operation, id);
  return true;
}

// The status starts busy, so a read the processor fails counts as a busy poll. A read that gave up (the bus
// another's, or the camera closed) says nothing of the engine: the wait ends there, after that read's own line.
bool ZkAP1302Sensor::WaitForIdle(const char* operation, const char* label, int polls, bool trace) {
  const ModuleBusLock::GiveUpWatch busTaken;
  uint16_t status = kBusyBits;
  for (int i = 0; i < polls; ++i) {
    owner->AP1302I2CRead(kTransferStatus, status);
    if (busTaken.GaveUp()) return false;
    if (trace) LogDebug("{}: {} {} Addr:0x{:x}, Data:0x{:x}", Name(), operation, label, kTransferStatus, status);
    if ((status & kBusyBits) == 0) return true;
  }
  LogError("{}: {} {} Fail!", Name(), operation, label);
  return false;
}

// A register left unwritten would keep its value of the last transfer, so a failed write ends the transfer.
bool ZkAP1302Sensor::Program(const char* operation, std::initializer_list<RegisterWrite> writes) {
  for (const RegisterWrite& write : writes) {
    if (owner->AP1302I2CWrite(write.reg, write.value) != 0) {
      LogError("{}: {} Write Transfer Register 0x{:x} Fail!", Name(), operation, write.reg);
      return false;
    }
  }
  return true;
}

// A failed read of the result fails the transfer rather than handing back a stale value.
int ZkAP1302Sensor::AP1302SensorRegisterRead(uint16_t sid, uint16_t reg, uint16_t& value) {
  return Transfer(kRead, [&] {
    LogDebug("{}: {} Sen_SID:0x{:x}, Sen_AddrReg:0x{:x}", Name(), kRead, sid, reg);
    if (!CheckChipId(kRead) || !WaitForIdle(kRead, "I2C BUS 1 Check", kReadPolls, true)) return -1;
    if (!Program(kRead, {{kTransferOffset, 0x0000},
                         {kTransferWidth, 0x0002},
                         {kTransferSource, static_cast<uint16_t>(0x0300 | sid)},
                         {kTransferValue, reg},
                         {kTransferTarget, 0x0000},
                         {kTransferRegister, kTransferTarget},
                         {kTransferStatus, kStartRead}}))
      return -1;
    if (!CheckChipId(kRead) || !WaitForIdle(kRead, "Check Status", kReadPolls, true)) return -1;
    return owner->AP1302I2CRead(kTransferTarget, value) == 0 ? 0 : -1;
  });
}

int ZkAP1302Sensor::AP1302SensorRegisterWrite(uint16_t sid, uint16_t reg, uint16_t value) {
  return Transfer(kWrite, [&] {
    if (!WaitForIdle(kWrite, "I2C BUS 1 Check", kWritePolls, false)) return -1;
    if (!Program(kWrite, {{kTransferOffset, 0x0000},
                          {kTransferWidth, 0x0002},
                          {kTransferSource, 0x0000},
                          {kTransferValue, value},
                          {kTransferTarget, static_cast<uint16_t>(0xF300 | sid)},
                          {kTransferRegister, reg},
                          {kTransferStatus, kStartWrite}}))
      return -1;
    if (!WaitForIdle(kWrite, "Check Status", kWritePolls, false)) return -1;
    LogDebug("{}: {} AdvWriteSensorRegister Success. Sensor Reg=0x{:x}, Data=0x{:x}", Name(), kWrite, reg, value);
    return 0;
  });
}

// A header read that gave up says nothing of its checksum: false after that read's own line.
bool ZkAP1302Sensor::HeaderFuseId(std::string& uniqueId) {
  uint8_t version = 0;
  if (owner->GetHeaderVersion(version) != 0 || version != 3) return false;
  LogDebug("{}: {} Check Header V3 SUCCESS!", Name(), kUniqueId);
  auto header = std::make_unique<ZkHeaderV3>();
  const ModuleBusLock::GiveUpWatch busTaken;
  const bool read = owner->GetBootdataHeaderV3(header) == 0;
  if (busTaken.GaveUp()) return false;
  const uint16_t fixChecksum = header->fixChecksum;
  if (read && fixChecksum != kFixChecksumNone) {
    std::string text;
    for (const uint8_t byte : header->sensorFuseId) text += fmt::format("{:02X}", byte);
    uniqueId = text;
    LogDebug("{}: {} Get Header V3 Fuse ID: {}", Name(), kUniqueId, uniqueId);
    return true;
  }
  LogWarn("{}: {} Check Header V3 Fix Checksum Fail: 0x{:x}", Name(), kUniqueId, fixChecksum);
  return false;
}

// A read that gave up (the bus another's, or the camera closed) says nothing of the sensor: nothing more goes out.
bool ZkAP1302Sensor::WakeSensor() {
  const ModuleBusLock::GiveUpWatch busTaken;
  uint16_t id = 0;
  int tries = 1;
  for (; owner->AP1302I2CRead(AP1302::kChipId, id) != 0; ++tries) {
    if (busTaken.GaveUp()) return false;
    if (tries == kChipIdTries) {
      LogError("{}: {} Check ISP ID Fail!", Name(), kUniqueId);
      return false;
    }
    Sleep(kChipIdRetryMs);
  }
  LogDebug("{}: {} Check ISP ID Success! ISP ID: 0x{:x}", Name(), kUniqueId, id);
  std::string version;
  owner->GetUSBFirmwareVersion(version);
  LogDebug("{}: {} Get USB FW Ver: {}", Name(), kUniqueId, version);
  uint16_t mode = 0;
  owner->AP1302I2CRead(AP1302::kWorkMode, mode);
  if (busTaken.GaveUp()) return false;
  if ((mode & AP1302::kStandbyBit) == 0) return true;
  owner->AP1302I2CWrite(AP1302::kWorkMode, kWakeRequest);
  for (int poll = 0; poll < kWakePolls; ++poll) {
    if (poll > 0) Sleep(kWakePollMs);
    owner->AP1302I2CRead(AP1302::kWorkMode, mode);
    if (busTaken.GaveUp()) return false;
    if ((mode & AP1302::kStandbyBit) == 0) {
      LogInfo("{}: {} Wake Sensor Up Success!", Name(), kUniqueId);
      return true;
    }
  }
  LogError("{}: {} Wake Sensor Up Fail!", Name(), kUniqueId);
  return true;
}

// A read that gave up says nothing of that address or the ones after it: the search ends there.
bool ZkAP1302Sensor::FindSensor(uint16_t& sid, uint16_t& chipId) {
  const ModuleBusLock::GiveUpWatch busTaken;
  for (const uint16_t candidate : AP1302::kSensorAddresses) {
    uint16_t id = 0;
    if (AP1302SensorRegisterRead(candidate, AP1302::kSensorChipId, id) == 0 && id != 0) {
      sid = candidate;
      chipId = id;
      return true;
    }
    if (busTaken.GaveUp()) return false;
  }
  LogError("{}: {} Check Sensor SID Fail!", Name(), kUniqueId);
  return false;
}

int ZkAP1302Sensor::GetSensorUniqueID(std::string& uniqueId) {
  const ModuleBusLock::GiveUpWatch busTaken;
  if (HeaderFuseId(uniqueId)) return 0;
  if (busTaken.GaveUp()) return -1;  // the bus is another's: nothing more goes to the module
  LogDebug("{}: {} Continue to read UID from sensor...", Name(), kUniqueId);
  if (!WakeSensor()) return -1;
  Sleep(kSettleMs);
  uint16_t sid = 0;
  uint16_t chipId = 0;
  if (!FindSensor(sid, chipId)) return -1;
  const uint16_t base = FuseBase(chipId);
  // Without the read-out set up, the fuse words read are not the identifier.
  if (AP1302SensorRegisterWrite(sid, kFuseControl, 0x0100) != 0 ||
      AP1302SensorRegisterWrite(sid, kFuseTrigger, 0x0210) != 0)
    return -1;
  Sleep(kSettleMs);
  std::array<uint16_t, kFuseWords> words{};
  for (int j = 0; j < kFuseWords; ++j) {
    if (AP1302SensorRegisterRead(sid, static_cast<uint16_t>(base + 2 * j), words[j]) != 0) {
      LogError("{}: {} Read FuseID[{}] Fail", Name(), kUniqueId, j);
      return -1;
    }
  }
  std::string text;
  for (int j = kFuseWords - 1; j >= 0; --j) text += fmt::format("{:04X}", words[j]);
  uniqueId = text;
  LogDebug("{}: {} GetUniqueSensorID Success! Sensor UID = {}", Name(), kUniqueId, uniqueId);
  return 0;
}
