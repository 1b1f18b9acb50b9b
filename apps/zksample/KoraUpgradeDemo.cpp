// The sample host flashes a firmware file it makes into each kind of microcontroller module.
#include "KoraUpgradeDemo.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <winsim/BootHeader.h>
#include <winsim/KoraFirmwareFile.h>
#include <zelkorsdk.h>

#include "RunFolder.h"

namespace zksample {

namespace {

// Both the file's version and, through its first two numbers, the boot-data header's firmware
// version.
constexpr std::array<uint8_t, 4> kNewVersion{26, 1, 0, 0};
constexpr std::size_t kVersionInControl = 0x100;  // where the module's application reads its version
constexpr std::size_t kBootdataLength = 0x100;

// The file for a module of `type`: its boot data and product information where that kind keeps them; the
// product-information address names the kind.
winsim::Blob KoraFile(ZK_MCU_TYPE type) {
  const bool revA = type == ZK_MCU_TYPE_REV_A;
  winsim::SimBootHeader header;
  header.productName = "KORA-SAMPLE";
  header.hbFwVersion = {kNewVersion[0], kNewVersion[1]};
  header.contentOffset = sizeof(ZkHeaderV3);
  // The content fills the rest of the fixed 0x100 bytes of boot data after the header; the resize
  // below pads it with 0xA5.
  header.contentLen = kBootdataLength - sizeof(ZkHeaderV3);
  winsim::Blob bootdata = winsim::BootHeaderBytes(header);
  bootdata.resize(kBootdataLength, 0xA5);

  winsim::SimKoraFirmwareFile file;
  file.version = kNewVersion;
  file.control = winsim::Blob(0x200, 0x3C);
  file.versionInControlAt = kVersionInControl;
  // The boot-data and product-information addresses are the only parts of the file that differ
  // between the two kinds.
  file.bootdataAddr = revA ? 0x8000 : 0x10000;
  file.bootdata = std::move(bootdata);
  file.productInfo = winsim::SimKoraFirmwareFile::Section{revA ? 0x1FC00u : 0x3FC00u, winsim::Blob(0x40, 0x11), {}};
  return winsim::KoraFirmwareFileBytes(file);
}

std::string ModuleVersion(const std::shared_ptr<ZkCamera>& camera) {
  std::string version;
  // Any non-zero result prints as "unknown" rather than whatever the string holds.
  return ZkGetKORAFirmwareVersion(camera, version) == 0 ? version : "unknown";
}

// Upgrades the open camera's module of `type`; true on success.
bool Upgrade(const std::shared_ptr<ZkCamera>& camera, int index, ZK_MCU_TYPE type) {
  // The folder, and the file in it, lives until Upgrade returns, so the file exists for the whole
  // flash and is removed afterwards.
  const RunFolder folder;
  const std::optional<std::string> path = folder.Write("kora-" + std::to_string(type) + ".bin", KoraFile(type));
  if (!path) return false;
  std::cout << "module firmware of camera " << index << " (type " << type << ") before: " << ModuleVersion(camera)
            << "\nmodule flash of camera " << index << ", progress:" << std::flush;
  // The callback prints each percentage on the same line, flushed so progress shows while the
  // flash runs.
  const int result = ZkUpgradeSensorFW(camera, *path, [](int percent) { std::cout << " " << percent << std::flush; });
  std::cout << "\n";
  if (result != 0) {
    std::cout << "module flash failed: " << result << "\n";
    return false;
  }
  std::cout << "module firmware of camera " << index << " after: " << ModuleVersion(camera) << "\n";
  return true;
}

}  // namespace

int RunKoraUpgradeDemo(int count) {
  std::array<bool, 2> done{};
  // Stops as soon as both kinds are done, so later cameras are not made or opened.
  for (int index = 0; index < count && !(done[0] && done[1]); ++index) {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
    ZK_CAMERA_PRODUCT_TYPE product = ZK_CAMERA_PRODUCT_TYPE_NONE;
    // Cameras whose product type cannot be read, that are not UCB or UCC, or that do not open are
    // skipped.
    if (ZkGetDeviceProductType(camera, product) != 0 ||
        (product != ZK_CAMERA_PRODUCT_TYPE_UCB && product != ZK_CAMERA_PRODUCT_TYPE_UCC) || ZkOpen(camera) != 0) {
      continue;
    }
    ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
    // done is indexed by the module type, so only the first module of each type is flashed. A
    // failing flash closes the camera and ends the demo with 1.
    if (ZkGetMCUType(camera, type) == 0 && (type == ZK_MCU_TYPE_REV_A || type == ZK_MCU_TYPE_REV_B) && !done[type]) {
      if (!Upgrade(camera, index, type)) {
        ZkClose(camera);
        return 1;
      }
      done[type] = true;
    }
    ZkClose(camera);
  }
  // Returns 0 only when one module of each kind was flashed; cameras with only one kind end in 1.
  if (done[0] && done[1]) return 0;
  std::cout << "no flash module of each kind to upgrade\n";
  return 1;
}

}  // namespace zksample
