// The firmware object of the AP1302 modules: product check and boot-data EEPROM upgrade.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zelkorsdk.h"

class GiveUpRetry;
class ZkZelkorCamera;

// The upgrade is refused while another long module operation runs on the device; the product check is the caller's
// to serialise with other calls on the camera.
class ZkKORBFirmwareUpgrade {
 public:
  ZkKORBFirmwareUpgrade(ZkZelkorCamera* camera, uint8_t eepromI2CAddress)
      : camera(camera), eepromI2CAddress(eepromI2CAddress) {}
  ZkKORBFirmwareUpgrade(const ZkKORBFirmwareUpgrade&) = delete;
  ZkKORBFirmwareUpgrade& operator=(const ZkKORBFirmwareUpgrade&) = delete;

  int CheckProduct(std::string& productName, std::string& colorType);
  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress);

 private:
  // One EEPROM page write (at most 128 bytes) at byte address `address` through the upgrade's `retry`; 0 or -1.
  int WriteEeprom(GiveUpRetry& retry, uint32_t address, const uint8_t* data, uint16_t length);
  // Writes the sensor's unique identifier into the header's fuse words; only warns when it cannot, but -1 when its
  // read or a word's write gave up waiting on every attempt.
  int WriteSensorUniqueID(GiveUpRetry& retry);
  // Rewrites the header's fixed and total checksums from the bytes the EEPROM holds; 0 or -1.
  int WriteChecksums(GiveUpRetry& retry);

  ZkZelkorCamera* camera;    // the owning camera
  uint8_t eepromI2CAddress;  // the boot-data EEPROM
};
