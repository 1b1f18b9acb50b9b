// The firmware object of the AP1302 modules: the boot-data EEPROM upgrade.
#include "ZkKORBFirmwareUpgrade.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "GiveUpRetry.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"
#include "core/RegularFile.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

constexpr const char* kUpgrade = "ZkKORBFirmwareUpgrade::UpgradeSensorFW";
constexpr uint8_t kRegisterWidth = 2;
constexpr uint32_t kEepromSize = 0x20000;
constexpr uint32_t kBankSize = 0x10000;  // byte addresses per I2C address
constexpr uint16_t kPageSize = 128;
constexpr uint8_t kCurrentHeaderVersion = 3;
constexpr uint32_t kFuseIdAddress = 5;
constexpr uint16_t kFixedSumEnd = 101;  // the fixed checksum covers bytes 0-100 and is stored at 101
constexpr uint16_t kTotalSumEnd = 123;  // the total checksum covers bytes 0-122 and is stored at 123
constexpr DWORD kHeaderSettleMs = 1000;
constexpr int kLastPageStep = 99;  // progress after the last full page; 100 follows the last page

bool IsUniqueID(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Boot data begin with a whole header of version 2 or 3.
bool IsBootdata(const std::vector<uint8_t>& image) {
  const std::size_t header = image[0] == 2 ? sizeof(ZkHeaderV2) : image[0] == 3 ? sizeof(ZkHeaderV3) : 0;
  return header != 0 && image.size() >= header;
}

// A version-3 header's content, when it has one, ends inside the file.
bool ContentInside(const std::vector<uint8_t>& image) {
  if (image[0] != kCurrentHeaderVersion) return true;
  ZkHeaderV3 header;
  std::memcpy(&header, image.data(), sizeof header);
  const uint16_t offset = header.contentOffset;  // copies: the packed fields bind to no reference
  const uint32_t length = header.contentLen;
  if (length == 0 || uint64_t{offset} + length <= image.size()) return true;
  LogErrorAt(kUpgrade,
             "Firmware file's content runs past its end: contentOffset 0x{:04x}, contentLen 0x{:08x}, {} bytes.",
             offset, length, image.size());
  return false;
}

uint16_t Checksum(const uint8_t* bytes, uint16_t end) {
  return static_cast<uint16_t>(std::accumulate(bytes, bytes + end, 0u) % 65535u);
}

}  // namespace

int ZkKORBFirmwareUpgrade::WriteEeprom(GiveUpRetry& retry, uint32_t address, const uint8_t* data, uint16_t length) {
  const auto i2cAddress = static_cast<uint8_t>(eepromI2CAddress + address / kBankSize);
  return retry.Write(
      kUpgrade, [&] { return camera->GenericI2CWrite(i2cAddress, kRegisterWidth, address % kBankSize, length, data); });
}

// The EEPROM is erased before the image goes in and nothing is read back: a failure leaves it erased or partly
// written. Once its first page is erased, a transfer that gave up waiting for the bus is made again.
ZK_UPGRADE_RESULT ZkKORBFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  const auto secondBank = static_cast<uint8_t>(eepromI2CAddress + 1);
  const ModuleBusLock::OperationTurn turn(*camera, kUpgrade, {eepromI2CAddress, secondBank});
  if (!turn) return ZK_UPGRADE_FAILED;
  std::vector<uint8_t> image;
  if (LogFileAboveBound(kUpgrade, path, kEepromSize)) return ZK_UPGRADE_FILE_ERROR;
  if (!ReadRegularFile(path, image, kEepromSize)) {
    LogErrorAt(kUpgrade, "Failed to open firmware file");
    return ZK_UPGRADE_FILE_ERROR;
  }
  if (image.empty()) {
    LogErrorAt(kUpgrade, "Invalid firmware file size: {}", image.size());
    return ZK_UPGRADE_FILE_ERROR;
  }
  if (!IsBootdata(image)) {
    LogErrorAt(kUpgrade, "Firmware file is not boot data: header version {}, {} bytes.", image[0], image.size());
    return ZK_UPGRADE_FILE_ERROR;
  }
  if (!ContentInside(image)) return ZK_UPGRADE_FILE_ERROR;
  ProgressReporter reporter(std::move(progress));
  GiveUpRetry retry;

  LogInfoAt(kUpgrade, "Start to clean sensor.");
  const std::vector<uint8_t> blank(kPageSize, 0xFF);
  for (uint32_t address = 0; address < kEepromSize; address += kPageSize) {
    if (WriteEeprom(retry, address, blank.data(), kPageSize) < 0) {
      LogErrorAt(kUpgrade, "Failed to clean sensor.");
      return ZK_UPGRADE_ERASE_FAILED;
    }
    retry.Begin();  // the EEPROM has begun to change
  }
  LogInfoAt(kUpgrade, "Clean sensor done.");

  const std::size_t pages = (image.size() + kPageSize - 1) / kPageSize;
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t offset = page * kPageSize;
    const auto length = static_cast<uint16_t>(std::min<std::size_t>(kPageSize, image.size() - offset));
    if (WriteEeprom(retry, static_cast<uint32_t>(offset), image.data() + offset, length) < 0) {
      return ZK_UPGRADE_PROGRAM_FAILED;
    }
    if (length == kPageSize) reporter.Step(0, kLastPageStep, page + 1, pages);
  }
  reporter.Done();  // the image is written; the header steps that follow may still fail

  uint8_t version = 0;
  if (retry.Read(kUpgrade, [&] { return camera->GetHeaderVersion(version); }) < 0) return ZK_UPGRADE_FAILED;
  if (version == kCurrentHeaderVersion) {
    if (WriteSensorUniqueID(retry) < 0) return ZK_UPGRADE_FAILED;
    Sleep(kHeaderSettleMs);
    auto header = std::make_unique<ZkHeaderV3>();
    if (retry.Read(kUpgrade, [&] { return camera->GetBootdataHeaderV3(header); }) < 0) {
      LogErrorAt(kUpgrade, "GetBootdataHeaderV3 Fail!");
      return ZK_UPGRADE_FAILED;
    }
    LogDebugAt(kUpgrade, "Sensor fuse ID: {}", fmt::join(header->sensorFuseId, " "));
    if (WriteChecksums(retry) < 0) return ZK_UPGRADE_FAILED;
  }
  LogInfoAt(kUpgrade, "DownloadBootdata Completed.");
  return ZK_UPGRADE_SUCCESS;
}

// Words that are not the sensor's must not be sealed by the checksums, so a read or a word write that gave up on every
// attempt ends the upgrade; the device's own failure only warns.
int ZkKORBFirmwareUpgrade::WriteSensorUniqueID(GiveUpRetry& retry) {
  std::string id;
  const int read = retry.Read(kUpgrade, [&] { return camera->GetSensorUniqueID(id); });
  if (read < 0 && retry.GaveUp()) {
    LogErrorAt(kUpgrade, "Get Unique Sensor ID Fail!");
    return -1;
  }
  if (read < 0 || !IsUniqueID(id)) {
    LogWarnAt(kUpgrade, "Get Unique Sensor ID Fail!");
    return 0;
  }
  LogInfoAt(kUpgrade, "Get Unique Sensor ID: {}", id);
  for (uint32_t word = 0; word < 8; ++word) {
    const auto value = static_cast<uint16_t>(std::stoul(id.substr(4 * word, 4), nullptr, 16));
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    if (WriteEeprom(retry, kFuseIdAddress + 2 * word, bytes, sizeof bytes) < 0) {
      if (retry.GaveUp()) {
        LogErrorAt(kUpgrade, "Write Unique Sensor ID Fail!");
        return -1;
      }
      LogWarnAt(kUpgrade, "Write Unique Sensor ID Fail!");
    }
  }
  return 0;
}

int ZkKORBFirmwareUpgrade::WriteChecksums(GiveUpRetry& retry) {
  LogDebugAt(kUpgrade, "Calculate CheckSum of Fixed Section...");
  uint8_t bytes[kTotalSumEnd] = {};
  const auto read = [&] { return camera->GenericI2CRead(eepromI2CAddress, kRegisterWidth, 0, sizeof bytes, bytes); };
  if (retry.Read(kUpgrade, read) < 0) return -1;
  const uint16_t fixed = Checksum(bytes, kFixedSumEnd);
  bytes[kFixedSumEnd] = static_cast<uint8_t>(fixed);
  bytes[kFixedSumEnd + 1] = static_cast<uint8_t>(fixed >> 8);
  if (WriteEeprom(retry, kFixedSumEnd, bytes + kFixedSumEnd, 2) < 0) return -1;
  LogDebugAt(kUpgrade, "Fixed Checksum: 0x{:04x}", fixed);
  const uint16_t total = Checksum(bytes, kTotalSumEnd);
  const uint8_t totalBytes[2] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)};
  if (WriteEeprom(retry, kTotalSumEnd, totalBytes, sizeof totalBytes) < 0) return -1;
  LogDebugAt(kUpgrade, "Total Checksum: 0x{:04x}", total);
  return 0;
}
