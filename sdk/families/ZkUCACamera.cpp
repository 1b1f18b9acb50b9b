// The camera family of the AP1302 modules: construction, the firmware forwards and the OSP firmware gate.
#include "ZkUCACamera.h"

#include <windows.h>

#include "AP1302Registers.h"
#include "CompareVersion.h"
#include "ExtensionUnitSelectors.h"
#include "core/Logger.h"

namespace {

constexpr DWORD kResetPulseMs = 50;

}  // namespace

ZkUCACamera::ZkUCACamera(ZkDeviceInfo info)
    : ZkZelkorUVCCamera(std::move(info), 0x0000, 0x3D, 0x54), korbUpgrade(this, 0x54), ospProfile(this) {}

ZK_UPGRADE_RESULT ZkUCACamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  return korbUpgrade.UpgradeSensorFW(std::move(path), std::move(progress));
}

// A module caught between boot stages is restarted before it is identified; not while its boot data are being
// written, which the restart would interrupt.
int ZkUCACamera::CheckProduct(std::string& productName, std::string& colorType) {
  constexpr const char* kName = "ZkUCACamera::CheckProduct";
  if (!ChipFree(kName, bootdataI2CAddress)) return -1;
  uint16_t stage = 0;
  if (AP1302I2CRead(AP1302::kBootStage, stage) < 0) return -1;
  if (stage != 0x0000 && stage != 0xFFFF) {
    // Decided, as a request to the boot data is, when the bus is this call's. The pulse's lines come after it.
    const DeferredLines lines;
    const std::unique_lock bus = HoldModuleBus(kName, bootdataI2CAddress);
    if (!bus) return -1;
    SetResetLine(0);
    Sleep(kResetPulseMs);
    SetResetLine(1);
    Sleep(kResetPulseMs);
  }
  return korbUpgrade.CheckProduct(productName, colorType);
}

int ZkUCACamera::CheckOSPFirmware(const char* operation) {
  std::string version;
  if (GetUSBFirmwareVersion(version) < 0) {
    LogErrorAt(operation, "Get USB firmware version failed.");
    return -1;
  }
  if (CompareVersion(version, "24.07.03.00") == -1) {
    LogErrorAt(operation, "OSP profile only support USB firmware version higher than 24.07.03.00.");
    return -1;
  }
  return 0;
}

int ZkUCACamera::GetOSPProfileConfig(std::string& json) {
  if (CheckOSPFirmware("ZkUCACamera::GetOSPProfileConfig") < 0) return -1;
  return ospProfile.GetOSPProfileConfig(json);
}

int ZkUCACamera::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) {
  if (CheckOSPFirmware("ZkUCACamera::GetOSPProfileFlag") < 0) return -1;
  return ospProfile.GetOSPProfileFlag(flag);
}

int ZkUCACamera::SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) {
  if (CheckOSPFirmware("ZkUCACamera::SetOSPProfileFlag") < 0) return -1;
  return ospProfile.SetOSPProfileFlag(flag);
}

uint16_t ZkUCACamera::GetSensorWidthRegister() { return 0x2000; }
uint16_t ZkUCACamera::GetSensorHeightRegister() { return 0x2002; }
uint16_t ZkUCACamera::GetSensorFormatRegister() { return 0x2012; }

int ZkUCACamera::SetResetLine(uint8_t level) { return SendByte(kSelectorResetLine, level, "UVC: Reset UVC Fail"); }

const ZkZelkorCamera::eHDRFamily* ZkUCACamera::eHDR() const {
  static constexpr eHDRFamily kFamily{"ZkUCACamera", true,
                                      "[{}][{}] eHDR ATM Weight ({}) cannot exceed eHDR ATM Max ({})"};
  return &kFamily;
}
