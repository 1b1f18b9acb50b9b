// The boot-data header exports of the module cameras.
#include "CameraGuards.h"
#include "ZkZelkorCamera.h"

// Returns the version byte (0 to 255), or -1 when the camera is not a ZkZelkorCamera or the member
// call returns a negative value; a version that was read never equals the failure value.
int ZkGetHeaderVersion(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetHeaderVersion");
  if (!module) return -1;
  uint8_t version = 0;
  return module->GetHeaderVersion(version) < 0 ? -1 : version;
}

// Passes the member's result through, as the V3 export below does; -1 comes only from a failed
// cast.
int ZkGetBootdataHeaderV2(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV2>& header) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetBootdataHeaderV2");
  return module ? module->GetBootdataHeaderV2(header) : -1;
}

int ZkGetBootdataHeaderV3(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV3>& header) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetBootdataHeaderV3");
  return module ? module->GetBootdataHeaderV3(header) : -1;
}
