// The firmware object of the microcontroller modules: module queries, firmware file and flashing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinInfo.h"
#include "families/ModuleBusLock.h"
#include "ZkBSLProgrammerRevA.h"
#include "ZkBSLProgrammerRevB.h"
#include "zelkorsdk.h"

class ZkZelkorCamera;

// Thread-safe: the upgrade, the section and calibration writes and the erase share the loaded image and the
// bootloader programmers, and each is refused while another long module operation runs on the device; the queries
// share nothing, and are refused to other threads while one of those runs.
class ZkKORAFirmwareUpgrade {
 public:
  ZkKORAFirmwareUpgrade(ZkZelkorCamera* camera, uint8_t mcuI2CAddress);
  ZkKORAFirmwareUpgrade(const ZkKORAFirmwareUpgrade&) = delete;
  ZkKORAFirmwareUpgrade& operator=(const ZkKORAFirmwareUpgrade&) = delete;

  // Loads a firmware file into `image`, `binInfo` and the section fields; its image type: 0 or 1 (the
  // microcontroller kind it is for), 2 not recognised, 3 no file or shorter than its head (the state cleared).
  int GetBootdataMCUType(const std::string& binPath);
  int CheckProduct(std::string& productName, std::string& colorType);
  // `type` is written only on success.
  int GetMCUType(ZK_MCU_TYPE& type);
  // The module firmware as four two-digit numbers joined by "."; `version` is written only on success.
  int GetFirmwareVersion(std::string& version);
  int GetIntrinsics(ZkIntrinsics& intrinsics);
  ZK_UPGRADE_RESULT UpgradeSensorFW(std::string path, std::function<void(int)> progress);
  int FlashEraseAllUnsecure();
  int FlashProductInfo(std::string binPath);
  int WriteIntrinsicsFromBinary(std::string binPath);
  int WriteIntrinsics(ZkIntrinsics intrinsics);

 private:
  // Whether the control and boot-data parts of the loaded file lie inside it.
  bool PartsInsideImage() const;
  // Whether the loaded file's calibration and product-information sections, where present, start at their blocks in
  // the flash of image type `type` and lie inside them; else false after a line at `function` naming the section.
  bool SectionsInTheirBlocks(int type, const char* function) const;
  // Whether both parts of the loaded file hold bytes and lie inside the flash of its image type, below where the
  // upgrade's erase ends (the layout's calibration block, whatever the file says); else false after a line naming the
  // part.
  bool PartsFitTheFlash() const;
  // Whether the loaded file's parts, each inside the flash, can be placed where its type's bootloader erases and
  // programs them: apart, a type-1 control part at the flash's start, type-0 boot data not below the control part;
  // else false after a line naming the parts.
  bool PartsInPlace() const;
  // Reads the module's type when not known yet and its firmware version, which tell whether it runs in recovery, and
  // sets `recovery` and `mcuType` from them; -1, nothing changed, when a read gave up (the bus another's, or the camera
  // closed), which says nothing of the module.
  int DetectRecovery(bool& recovery);
  // The device's turn for a long operation on the microcontroller, which no other thread's request reaches while it
  // is held.
  ModuleBusLock::OperationTurn Turn(LogSite site) const;
  // Flashes the loaded file's parts through the bootloader of the module's microcontroller.
  ZK_UPGRADE_RESULT FlashFirmware(const ModuleBusLock::OperationTurn& turn, std::function<void(int)> progress);
  // Reads `mcuType` when it is not known yet; -1 after the "Failed to identify device." line naming `function`.
  int KnowMCUType(const char* function);
  // Writes one section of a firmware file through the bootloader of `mcuType` (region 1 calibration, 2 product
  // information).
  int FlashSectionFromFile(const std::string& binPath, int region, const char* function);
  ZkBSLProgrammerRevA& NewProgrammerA();
  // A programmer of protocol B, whose bootloader's own address `turn` keeps from other threads too.
  ZkBSLProgrammerRevB& NewProgrammerB(const ModuleBusLock::OperationTurn& turn);

  ZkZelkorCamera* camera;  // the owning camera
  uint8_t mcuI2CAddress;
  int bslMode = 1;
  int mcuType = 3;    // a ZK_MCU_TYPE once read; 3: not read yet
  int imageType = 3;  // of the last firmware file loaded; 3: none
  BinInfo binInfo{};
  uint32_t productInfoAddr = 0;
  uint32_t productInfoLen = 0;
  uint32_t calibrationAddr = 0;
  uint32_t calibrationLen = 0;
  std::vector<uint8_t> image;
  std::unique_ptr<ZkBSLProgrammerRevA> programmerA;
  std::unique_ptr<ZkBSLProgrammerRevB> programmerB;
};
