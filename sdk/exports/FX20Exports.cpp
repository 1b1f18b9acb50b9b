// The export that upgrades an FX20 bridge from a combined image.
#include "BridgeDownloadMutex.h"
#include "firmware/ZkFX20FirmwareUpgrade.h"
#include "zelkorsdk.h"

int ZkUpgradeFX20FW(std::string path, std::function<void(int)> progress) {
  const std::lock_guard lock(BridgeDownloadMutex());
  ZkFX20FirmwareUpgrade upgrade;
  return upgrade.upgradeFromCombinedImage(std::move(path), std::move(progress));
}
