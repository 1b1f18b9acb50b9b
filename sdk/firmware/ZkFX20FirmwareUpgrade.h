// The upgrade of an FX20 bridge and its FPGA from a combined image.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Lives for one upgrade on the caller's thread; the caller serialises.
class ZkFX20FirmwareUpgrade {
 public:
  ZkFX20FirmwareUpgrade();
  virtual ~ZkFX20FirmwareUpgrade();
  ZkFX20FirmwareUpgrade(const ZkFX20FirmwareUpgrade&) = delete;
  ZkFX20FirmwareUpgrade& operator=(const ZkFX20FirmwareUpgrade&) = delete;

  // Loads and checks the image, then programs the device in programming mode; 0 or -1. `progress` (may be empty)
  // receives whole percentages on the calling thread.
  int upgradeFromCombinedImage(std::string path, std::function<void(int)> progress);

  class Impl;

 private:
  std::unique_ptr<Impl> impl;
};
