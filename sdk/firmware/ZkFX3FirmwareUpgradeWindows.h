// The FX3 upgrade over the bridge vendor's device library: finding or reopening the boot device, the download and
// its final request, with every step logged.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <windows.h>
#include <CyAPI.h>

#include "ZkFX3FirmwareUpgrade.h"

// Holds nothing: one call, on the caller's thread; the caller serialises upgrades.
class ZkFX3FirmwareUpgradeWindows : public ZkFX3FirmwareUpgrade {
 public:
  ~ZkFX3FirmwareUpgradeWindows() override = default;
  // 0; -1 empty path, unreadable file or no suitable device; 1 a boot loader with a target other than 1 to 3; 1 to 9
  // a failed download's status.
  int StartFX3FWUpgrade(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) override;
  // The same on the device `device` describes (a record of EnumerateFX3Devices), without search or retries.
  int StartFX3FWUpgrade(const ZkDeviceInfo& device, ZK_FX3_FW_TARGET target, std::string path,
                        std::function<void(int)> progress);
  // Whether the path is set and names a file that opens and is within kMaxFX3ImageSize; logs why not.
  static bool CheckFile(const std::string& path);
  // Before a camera is switched to program mode: what the upgrade of the boot loader that replaces it would refuse
  // from `target` and the file alone. 0 when nothing; else that upgrade's result, after its line.
  static int CheckForProgramMode(ZK_FX3_FW_TARGET target, const std::string& path);
};
