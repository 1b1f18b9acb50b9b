// The firmware object of the AP1302 modules: product check and boot-data EEPROM upgrade.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zelkorsdk.h"

class ZkZelkorCamera;

// The caller serialises, as for every operation on its camera.
class ZkKORBFirmwareUpgrade {
 public:
  ZkKORBFirmwareUpgrade(ZkZelkorCamera* camera, uint8_t eepromI2CAddress)
      : camera(camera), eepromI2CAddress(eepromI2CAddress) {}
  ZkKORBFirmwareUpgrade(const ZkKORBFirmwareUpgrade&) = delete;
  ZkKORBFirmwareUpgrade& operator=(const ZkKORBFirmwareUpgrade&) = delete;

  int CheckProduct(std::string& productName, std::string& colorType);
  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress);

 private:
  ZkZelkorCamera* camera;    // the owning camera
  uint8_t eepromI2CAddress;  // the boot-data EEPROM
};
