// A sensor module upgraded before its bridge is upgraded through program mode still runs its new firmware once the
// camera is back: the module's flash or EEPROM keeps what was written.
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/KoraModules.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/Fx3Image.h>
#include <winsim/KoraFirmwareFile.h>

#include "support/ModuleCameraTest.h"

namespace {

using winsim::Blob;

// A boot-data header of version 3 naming `product`.
Blob NamedHeader(const std::string& product) {
  winsim::SimBootHeader header;
  header.productName = product;
  return winsim::BootHeaderBytes(header);
}

// A flash module of `type` running firmware 24.7.1.0.
winsim::SimCamera KoraModuleCamera(uint8_t type) {
  const auto file = type == 0 ? testsupport::KoraFile() : testsupport::KoraFile::TypeOne();
  return testsupport::KoraCamera("cam", type, testsupport::ModuleFlashOf(type, file));
}

// A flash module's firmware file of version 24.8.0.5, its boot data opening with a version-3 header.
Blob KoraImage(uint8_t type) {
  winsim::SimKoraFirmwareFile file;
  file.version = {24, 8, 0, 5};
  file.control = Blob(0x900, 0x3C);
  file.versionInControlAt = testsupport::kVersionInFlash;
  file.bootdataAddr = type == 0 ? 0x8000 : 0x10000;
  file.bootdata = NamedHeader("KORA-NEW");
  file.bootdata.resize(0x200, 0x5A);
  file.productInfo = {type == 0 ? 0x1FC00u : 0x3FC00u, Blob(0x400, 0xA5), std::nullopt};
  return winsim::KoraFirmwareFileBytes(file);
}

// An AP1302 module whose boot-data EEPROM holds a header named "KORB-OLD".
winsim::SimCamera KorbModuleCamera() {
  winsim::SimCamera camera = testsupport::UcaModuleCamera("cam", {24, 7, 3, 0}, {});
  testsupport::SetKorbEeprom(camera, NamedHeader("KORB-OLD"));
  return camera;
}

std::string KoraVersion(const std::shared_ptr<ZkCamera>& camera) {
  std::string version = "none";
  ZkGetKORAFirmwareVersion(camera, version);
  return version;
}

std::string HeaderName(const std::shared_ptr<ZkCamera>& camera) {
  std::unique_ptr<ZkHeaderV3> header;
  if (ZkGetBootdataHeaderV3(camera, header) < 0) return "none";
  return std::string(header->productName, strnlen(header->productName, sizeof header->productName));
}

struct ModuleKind {
  const char* name;
  std::function<winsim::SimCamera()> camera;
  std::function<Blob()> image;
  std::function<std::string(const std::shared_ptr<ZkCamera>&)> read;  // what shows the module's firmware
  std::string upgraded;
};

void PrintTo(const ModuleKind& row, std::ostream* out) { *out << row.name; }

class ProgramModeModule : public ModuleCameraTest, public testing::WithParamInterface<ModuleKind> {
 protected:
  // The row's camera on a port of its own, with the location path the program-mode upgrade looks for.
  static winsim::SimCamera OnPortThree(winsim::SimCamera camera) {
    camera.interfaceInstance = "6&CAM&0&0000";  // instance identifiers are upper case
    camera.usb.port = 3;
    camera.locationPath = testsupport::LocationPathOf(camera.usb);
    return camera;
  }
  std::string File(const Blob& bytes, const std::string& name) {
    return config_.Write(name, std::string(bytes.begin(), bytes.end()));
  }

  WorkingDirectory cwd_{config_.Path()};
};

TEST_P(ProgramModeModule, KeepsItsUpgradeOverTheBridgesUpgrade) {
  const ModuleKind& row = GetParam();
  OpenCamera(OnPortThree(row.camera()));
  ASSERT_EQ(ZkUpgradeSensorFW(camera_, File(row.image(), "module.bin"), {}), ZK_UPGRADE_SUCCESS);
  ASSERT_EQ(row.read(camera_), row.upgraded);

  const Blob bridge = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2});
  ASSERT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera_, ZK_FX3_FW_TARGET_RAM, File(bridge, "bridge.img"), {}), 0);
  ZkClose(camera_);
  camera_ = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera_), 0);
  std::string version;
  ASSERT_EQ(ZkGetUSBFirmwareVersion(camera_, version), 0);
  EXPECT_EQ(version, "25.01.00.02");
  EXPECT_EQ(row.read(camera_), row.upgraded);
}

INSTANTIATE_TEST_SUITE_P(Modules, ProgramModeModule,
                         testing::Values(ModuleKind{"KoraTypeZero", [] { return KoraModuleCamera(0); },
                                                    [] { return KoraImage(0); }, KoraVersion, "24.08.00.05"},
                                         ModuleKind{"KoraTypeOne", [] { return KoraModuleCamera(1); },
                                                    [] { return KoraImage(1); }, KoraVersion, "24.08.00.05"},
                                         ModuleKind{"KorbBootData", KorbModuleCamera,
                                                    [] { return NamedHeader("KORB-NEW"); }, HeaderName, "KORB-NEW"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
