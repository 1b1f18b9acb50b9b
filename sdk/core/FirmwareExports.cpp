// The USB bridge firmware exports of the module cameras.
#include "CameraGuards.h"
#include "ZkZelkorUVCCamera.h"

// Returns -1 when CastCamera yields no ZkZelkorUVCCamera; otherwise it returns the member's own
// result, as ZkGotoUSBProgramMode below does.
int ZkGetUSBFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version) {
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, "ZkGetUSBFirmwareVersion");
  return uvc ? uvc->GetUSBFirmwareVersion(version) : -1;
}

int ZkGotoUSBProgramMode(std::shared_ptr<ZkCamera> camera) {
  const auto uvc = CastCamera<ZkZelkorUVCCamera>(camera, "ZkGotoUSBProgramMode");
  return uvc ? uvc->GotoUSBProgramMode() : -1;
}
