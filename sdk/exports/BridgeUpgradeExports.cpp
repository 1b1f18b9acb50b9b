// The USB bridge firmware upgrade exports: the file kind's route, the upgrade through program mode, the direct FX3
// upgrades.
#include <fstream>

#include <windows.h>

#include "BridgeDownloadMutex.h"
#include "CameraGuards.h"
#include "core/RegularFile.h"
#include "families/ZkZelkorUVCCamera.h"
#include "firmware/FX3DeviceList.h"
#include "firmware/ZkFX3FirmwareUpgradeWindows.h"

namespace {

constexpr uint32_t kCombinedImageMagic = 0x46583230;
constexpr int kDiscoverAttempts = 3;
constexpr DWORD kDiscoverWaitMs = 500;

// The list position of the FX3 boot device whose location path lies inside the camera's; -1 when none.
int DiscoverFX3IndexByLocationPath(const std::string& cameraLocationPath) {
  std::vector<std::pair<std::string, std::string>> devices;
  ZkDiscoverFX3Devices(devices);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::string& locationPath = devices[i].second;
    LogDebug("Found FX3 location path: {}", locationPath);
    if (!locationPath.empty() && cameraLocationPath.find(locationPath) != std::string::npos) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int UpgradeFX20(const std::string& path, std::function<void(int)> progress) {
  LogInfoAt("ZkUpgradeUSBFirmware", "Using FX20 upgrade path (target parameter ignored)");
  return ZkUpgradeFX20FW(path, std::move(progress));
}

}  // namespace

int ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const std::lock_guard lock(BridgeDownloadMutex());
  std::ifstream file;
  if (IsRegularFile(path)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    LogErrorAt("ZkUpgradeUSBFirmware", "Failed to open firmware file: {}", path);
    return -1;
  }
  uint8_t bytes[4] = {};
  file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  const uint32_t magic =
      static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3]) << 24;
  // A short read leaves the stream failed: nothing more is read and the value stays 0.
  const bool whole = static_cast<bool>(file);
  if (whole && magic == kCombinedImageMagic) {
    file.close();
    LogInfoAt("ZkUpgradeUSBFirmware", "Detected FX20 combined image format (Magic: 0x{:08X})", magic);
    return UpgradeFX20(path, std::move(progress));
  }
  const char first = whole ? static_cast<char>(bytes[0]) : '\0';
  file.close();
  if (first == ':') {
    LogInfoAt("ZkUpgradeUSBFirmware", "Detected Intel HEX format (FX20 firmware)");
    return UpgradeFX20(path, std::move(progress));
  }
  LogInfoAt("ZkUpgradeUSBFirmware", "Using FX3 upgrade path");
  return ZkUpgradeFX3FW(target, std::move(path), std::move(progress));
}

int ZkUpgradeUSBFirmwareWithProgramMode(std::shared_ptr<ZkCamera> camera, ZK_FX3_FW_TARGET target, std::string path,
                                        std::function<void(int)> progress) {
  if (!camera) return LogInvalidCameraPointer("ZkUpgradeUSBFirmwareWithProgramMode");
  const std::string locationPath = ZkDeviceInfo(camera->DeviceInfo()).locationPath;
  if (locationPath.empty()) {
    LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "Camera location path is empty");
    return -1;
  }
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, "ZkGotoUSBProgramMode");
  if (!uvc) return -1;
  // Held until the download ends: nothing else reaches the module while its bridge is away. Taken before the
  // downloads' lock, so a second upgrade of the device is refused rather than left waiting for the first to end.
  const ModuleBusLock::OperationTurn turn(*uvc, "ZkUpgradeUSBFirmwareWithProgramMode");
  if (!turn) return -1;
  const std::lock_guard lock(BridgeDownloadMutex());
  // The target and the file are looked at before the switch, which would leave the camera in program mode.
  if (const int refused = ZkFX3FirmwareUpgradeWindows::CheckForProgramMode(target, path)) return refused;
  if (uvc->GotoUSBProgramMode() != 0) {
    LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "Failed to switch camera to USB program mode");
    return -1;
  }
  Sleep(kDiscoverWaitMs);
  for (int attempt = 1; attempt <= kDiscoverAttempts; ++attempt) {
    const int index = DiscoverFX3IndexByLocationPath(locationPath);
    if (index >= 0) return ZkUpgradeFX3FWByIndex(index, target, std::move(path), std::move(progress));
    LogWarn("Retry {}/3 to discover FX3 device location, waiting 500ms...", attempt);
    Sleep(kDiscoverWaitMs);
  }
  LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "FX3 device not found for location path: {}", locationPath);
  return -1;
}

int ZkUpgradeFX3FW(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const std::lock_guard lock(BridgeDownloadMutex());
  ZkFX3FirmwareUpgradeWindows upgrade;
  return upgrade.StartFX3FWUpgrade(target, std::move(path), std::move(progress));
}

int ZkUpgradeFX3FWByIndex(int index, ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const std::lock_guard lock(BridgeDownloadMutex());
  std::vector<ZkDeviceInfo> devices;
  EnumerateFX3Devices(devices);
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) {
    LogErrorAt("ZkUpgradeFX3FWByIndex", "Invalid device index: {}", index);
    return -1;
  }
  ZkFX3FirmwareUpgradeWindows upgrade;
  return upgrade.StartFX3FWUpgrade(devices[static_cast<std::size_t>(index)], target, std::move(path),
                                   std::move(progress));
}
