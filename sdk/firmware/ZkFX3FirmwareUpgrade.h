// The platform's FX3 upgrade object.
#pragma once

#include <functional>
#include <string>

#include "zelkorsdk.h"

class ZkFX3FirmwareUpgrade {
 public:
  virtual ~ZkFX3FirmwareUpgrade() = default;
  // Finds a suitable FX3 boot device and downloads the file at `path` to `target`.
  virtual int StartFX3FWUpgrade(ZK_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) = 0;
};
