// The camera-profile and OSP-profile exports of the module cameras.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

// The three profile-config exports go through the camera's ProfileConfig() object; the OSP exports
// below call the camera itself.
int ZkActivateProfileImageProcessing(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkActivateProfileImageProcessing");
  return module ? module->ProfileConfig().ActivateProfileImageProcessing() : -1;
}

int ZkActivateProfileStreaming(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkActivateProfileStreaming");
  return module ? module->ProfileConfig().ActivateProfileStreaming() : -1;
}

int ZkLoadProfileConfig(std::shared_ptr<ZkCamera> camera, std::string profile) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkLoadProfileConfig");
  return module ? module->ProfileConfig().LoadProfileConfig(profile) : -1;
}

// The camera fills `json`; a failed cast leaves it as the caller passed it.
int ZkGetOSPProfileConfig(std::shared_ptr<ZkCamera> camera, std::string& json) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetOSPProfileConfig");
  return module ? module->GetOSPProfileConfig(json) : -1;
}

int ZkGetOSPProfileFlag(std::shared_ptr<ZkCamera> camera, ZK_OSP_PROFILE_FLAG& flag) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetOSPProfileFlag");
  return module ? module->GetOSPProfileFlag(flag) : -1;
}

int ZkSetOSPProfileFlag(std::shared_ptr<ZkCamera> camera, ZK_OSP_PROFILE_FLAG flag) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkSetOSPProfileFlag");
  return module ? module->SetOSPProfileFlag(flag) : -1;
}

// The ISP defaults first, then the flag value 2; each export applies its own guard.
int ZkResetOSPProfileConfig(std::shared_ptr<ZkCamera> camera) {
  // Only the null check is done here. Each called export applies its own cast, so a camera that is
  // not a module camera is refused inside ZkSetISPImageProcessingDefault.
  if (!camera) return LogInvalidCameraPointer("ZkResetOSPProfileConfig");
  const int result = ZkSetISPImageProcessingDefault(camera);
  // Only a negative result stops the reset. A 0 from the defaults leads to ZkSetOSPProfileFlag
  // with 2, whose result is returned; -1 returns -1 and the flag is never written.
  return result < 0 ? result : ZkSetOSPProfileFlag(camera, static_cast<ZK_OSP_PROFILE_FLAG>(2));
}
