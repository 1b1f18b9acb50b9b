// The camera family of the microcontroller modules: construction, the firmware forwards and the OSP firmware gate.
#include "ZkUCBCamera.h"

#include "CompareVersion.h"
#include "Logger.h"

// Both helpers are handed `this` after the base is built, so each forward below acts on the camera
// it is called on.
ZkUCBCamera::ZkUCBCamera(ZkDeviceInfo info)
    : ZkZelkorUVCCamera(std::move(info), 0x4000, 0x48, 0x48), koraUpgrade(this, 0x48), ospProfile(this) {}

// This method and the ones below up to GetMCUType only forward to koraUpgrade, passing strings and
// callbacks on by move and returning its code unchanged.
int ZkUCBCamera::GetKORAFirmwareVersion(std::string& version) { return koraUpgrade.GetFirmwareVersion(version); }

ZK_UPGRADE_RESULT ZkUCBCamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  return koraUpgrade.UpgradeSensorFW(std::move(path), std::move(progress));
}

int ZkUCBCamera::WriteIntrinsicsFromBinary(std::string binPath) {
  return koraUpgrade.WriteIntrinsicsFromBinary(std::move(binPath));
}

int ZkUCBCamera::FlashProductInfo(std::string binPath) { return koraUpgrade.FlashProductInfo(std::move(binPath)); }
int ZkUCBCamera::FlashEraseAllUnsecure() { return koraUpgrade.FlashEraseAllUnsecure(); }
int ZkUCBCamera::WriteIntrinsics(ZkIntrinsics intrinsics) { return koraUpgrade.WriteIntrinsics(intrinsics); }
int ZkUCBCamera::GetIntrinsics(ZkIntrinsics& intrinsics) { return koraUpgrade.GetIntrinsics(intrinsics); }

int ZkUCBCamera::CheckProduct(std::string& productName, std::string& colorType) {
  return koraUpgrade.CheckProduct(productName, colorType);
}

int ZkUCBCamera::GetMCUType(ZK_MCU_TYPE& type) { return koraUpgrade.GetMCUType(type); }

int ZkUCBCamera::CheckOSPFirmware(const char* operation) {
  std::string version;
  if (GetKORAFirmwareVersion(version) < 0) {
    LogErrorAt(operation, "Get KORA firmware version failed.");
    return -1;
  }
  if (CompareVersion(version, "24.07.01.00") == -1) {
    LogErrorAt(operation, "OSP profile only support KORA firmware version higher than 24.07.01.00.");
    return -1;
  }
  return 0;
}

// Each OSP profile method runs the gate with its own name for the log. Nothing reaches ospProfile
// when the version read fails or the firmware is older.
int ZkUCBCamera::GetOSPProfileConfig(std::string& json) {
  if (CheckOSPFirmware("ZkUCBCamera::GetOSPProfileConfig") < 0) return -1;
  return ospProfile.GetOSPProfileConfig(json);
}

int ZkUCBCamera::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) {
  if (CheckOSPFirmware("ZkUCBCamera::GetOSPProfileFlag") < 0) return -1;
  return ospProfile.GetOSPProfileFlag(flag);
}

int ZkUCBCamera::SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) {
  if (CheckOSPFirmware("ZkUCBCamera::SetOSPProfileFlag") < 0) return -1;
  return ospProfile.SetOSPProfileFlag(flag);
}
