// The USB bridge firmware upgrade exports: the file kind's route, the upgrade through program mode, the direct FX3
// and FX20 upgrades.
#include <fstream>

#include <windows.h>

#include "BridgeDownloadLock.h"
#include "CameraGuards.h"
#include "core/Fx20Bridge.h"
#include "core/RegularFile.h"
#include "families/ZkZelkorUVCCamera.h"
#include "firmware/FX3DeviceList.h"
#include "firmware/ZkFX20FirmwareUpgrade.h"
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

// The export bodies below run under the downloads' lock, which their callers hold.

int UpgradeFX20(std::string path, std::function<void(int)> progress) {
  ZkFX20FirmwareUpgrade upgrade;
  return upgrade.upgradeFromCombinedImage(std::move(path), std::move(progress));
}

int UpgradeFX3(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  ZkFX3FirmwareUpgradeWindows upgrade;
  return upgrade.StartFX3FWUpgrade(target, std::move(path), std::move(progress));
}

int UpgradeFX3ByIndex(int index, ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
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

int RouteToFX20(std::string path, std::function<void(int)> progress) {
  LogInfoAt("ZkUpgradeUSBFirmware", "Using FX20 upgrade path (target parameter ignored)");
  return UpgradeFX20(std::move(path), std::move(progress));
}

}  // namespace

int ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const BridgeDownloadLock lock("ZkUpgradeUSBFirmware");
  if (!lock) return -1;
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
    return RouteToFX20(std::move(path), std::move(progress));
  }
  const char first = whole ? static_cast<char>(bytes[0]) : '\0';
  file.close();
  if (first == ':') {
    LogInfoAt("ZkUpgradeUSBFirmware", "Detected Intel HEX format (FX20 firmware)");
    return RouteToFX20(std::move(path), std::move(progress));
  }
  LogInfoAt("ZkUpgradeUSBFirmware", "Using FX3 upgrade path");
  return UpgradeFX3(target, std::move(path), std::move(progress));
}

int ZkUpgradeUSBFirmwareWithProgramMode(std::shared_ptr<ZkCamera> camera, ZK_FX3_FW_TARGET target, std::string path,
                                        std::function<void(int)> progress) {
  if (!camera) return LogInvalidCameraPointer("ZkUpgradeUSBFirmwareWithProgramMode");
  if (BridgeDownloadLock::RefusedOnThisThread("ZkUpgradeUSBFirmwareWithProgramMode")) return -1;
  const std::string locationPath = ZkDeviceInfo(camera->DeviceInfo()).locationPath;
  if (locationPath.empty()) {
    LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "Camera location path is empty");
    return -1;
  }
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, "ZkGotoUSBProgramMode");
  if (!uvc) return -1;
  // An FX20 bridge's programming mode takes no FX3 image, and only the FX20 upgrade brings the camera back from it.
  if (IsFx20Bridge(uvc->DeviceInfo().pid)) {
    LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "Camera bridge is an FX20: it is upgraded with ZkUpgradeFX20FW");
    return -1;
  }
  // Held until the download ends: nothing else reaches the module while its bridge is away. Taken before the
  // downloads' lock, so a second upgrade of the device is refused rather than left waiting for the first to end.
  const ModuleBusLock::OperationTurn turn(*uvc, "ZkUpgradeUSBFirmwareWithProgramMode");
  if (!turn) return -1;
  const BridgeDownloadLock lock("ZkUpgradeUSBFirmwareWithProgramMode");
  if (!lock) return -1;
  // The target and the file are looked at before the switch, which would leave the camera in program mode.
  if (const int refused = ZkFX3FirmwareUpgradeWindows::CheckForProgramMode(target, path)) return refused;
  if (uvc->GotoUSBProgramMode() != 0) {
    LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "Failed to switch camera to USB program mode");
    return -1;
  }
  Sleep(kDiscoverWaitMs);
  for (int attempt = 1; attempt <= kDiscoverAttempts; ++attempt) {
    const int index = DiscoverFX3IndexByLocationPath(locationPath);
    if (index >= 0) return UpgradeFX3ByIndex(index, target, std::move(path), std::move(progress));
    LogWarn("Retry {}/3 to discover FX3 device location, waiting 500ms...", attempt);
    Sleep(kDiscoverWaitMs);
  }
  LogErrorAt("ZkUpgradeUSBFirmwareWithProgramMode", "FX3 device not found for location path: {}", locationPath);
  return -1;
}

int ZkUpgradeFX3FW(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const BridgeDownloadLock lock("ZkUpgradeFX3FW");
  if (!lock) return -1;
  return UpgradeFX3(target, std::move(path), std::move(progress));
}

int ZkUpgradeFX3FWByIndex(int index, ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  const BridgeDownloadLock lock("ZkUpgradeFX3FWByIndex");
  if (!lock) return -1;
  return UpgradeFX3ByIndex(index, target, std::move(path), std::move(progress));
}

int ZkUpgradeFX20FW(std::string path, std::function<void(int)> progress) {
  const BridgeDownloadLock lock("ZkUpgradeFX20FW");
  if (!lock) return -1;
  return UpgradeFX20(std::move(path), std::move(progress));
}
