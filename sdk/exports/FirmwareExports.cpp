// The firmware exports of the module cameras: bridge version and program mode, product check, the module
// microcontroller's queries, the sensor-module upgrade and the flash operations.
#include "CameraGuards.h"
#include "families/ZkZelkorUVCCamera.h"

// The version read calls the camera directly, not through BridgeRequest. A camera that is not a
// ZkZelkorUVCCamera gets -1, and `version` stays as the caller passed it.
int ZkGetUSBFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version) {
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, "ZkGetUSBFirmwareVersion");
  return uvc ? uvc->GetUSBFirmwareVersion(version) : -1;
}

int ZkGotoUSBProgramMode(std::shared_ptr<ZkCamera> camera) {
  constexpr const char* kName = "ZkGotoUSBProgramMode";
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, kName);
  // kName is used both as the cast's log site and as the name of the request that BridgeRequest
  // runs on the same camera.
  return uvc ? uvc->BridgeRequest(kName, [&] { return uvc->GotoUSBProgramMode(); }) : -1;
}

int ZkCheckProduct(std::shared_ptr<ZkCamera> camera, std::string& productName, std::string& colorType) {
  // This export and the ones below narrow to ZkZelkorCamera, not ZkZelkorUVCCamera. The info line
  // is written only after the cast succeeds.
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkCheckProduct");
  if (!module) return -1;
  LogInfoAt("ZkCheckProduct", "Start check produce name and color type");
  return module->CheckProduct(productName, colorType);
}

int ZkFlashEraseAllUnsecure(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkFlashEraseAllUnsecure");
  return module ? module->FlashEraseAllUnsecure() : -1;
}

// The product-info path goes to the camera as given; no file check happens here.
int ZkFlashProductInfo(std::shared_ptr<ZkCamera> camera, std::string binPath) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkFlashProductInfo");
  return module ? module->FlashProductInfo(std::move(binPath)) : -1;
}

int ZkGetMCUType(std::shared_ptr<ZkCamera> camera, ZK_MCU_TYPE& type) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetMCUType");
  return module ? module->GetMCUType(type) : -1;
}

int ZkGetKORAFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetKORAFirmwareVersion");
  return module ? module->GetKORAFirmwareVersion(version) : -1;
}

ZK_UPGRADE_RESULT ZkUpgradeSensorFW(std::shared_ptr<ZkCamera> camera, std::string path,
                                    std::function<void(int)> progress) {
  // The export returns the upgrade result type, so a failed cast becomes ZK_UPGRADE_FAILED rather
  // than -1. The progress callback is passed on and never called here.
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkUpgradeSensorFW");
  return module ? module->UpgradeSensorFW(std::move(path), std::move(progress)) : ZK_UPGRADE_FAILED;
}

// Every parameter is unnamed and unused. Each call logs the unsupported-platform line and returns
// ZK_UPGRADE_FAILED without reaching a camera or the progress callback.
ZK_UPGRADE_RESULT ZkUpgradeSensorFWByI2C(uint8_t, const std::string&, const std::string&, std::function<void(int)>,
                                         const std::string&, int) {
  LogErrorAt("ZkUpgradeSensorFWByI2C", "Unsupported platform");
  return ZK_UPGRADE_FAILED;
}
