// A firmware file written from its layout: a 20-byte head (version, control address and length, boot-data address
// and length, little-endian), the control part holding the version at 0x100 as the module's application reads it,
// the boot-data part opening with a version-3 header, and the product-information section (address, length, data)
// whose address names the module kind.
#include "KoraUpgradeDemo.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <zelkorsdk.h>

namespace zksample {

namespace {

constexpr std::array<uint8_t, 4> kNewVersion{26, 1, 0, 0};
constexpr uint32_t kControlLength = 0x200;
constexpr uint32_t kVersionInControl = 0x100;
constexpr uint32_t kBootdataLength = 0x100;
constexpr uint32_t kProductInfoLength = 0x40;

void PutWord(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The file for a module of `type`: its boot data and product information where that kind keeps them.
std::string WriteKoraFile(ZK_MCU_TYPE type) {
  const bool revA = type == ZK_MCU_TYPE_REV_A;
  const uint32_t bootdataAddr = revA ? 0x8000 : 0x10000;
  std::vector<uint8_t> file(kNewVersion.begin(), kNewVersion.end());
  for (const uint32_t word : {0u, kControlLength, bootdataAddr, kBootdataLength}) PutWord(file, word);
  std::vector<uint8_t> control(kControlLength, 0x3C);
  std::memcpy(control.data() + kVersionInControl, kNewVersion.data(), kNewVersion.size());
  file.insert(file.end(), control.begin(), control.end());
  ZkHeaderV3 header{};
  header.headerVersion = 3;
  header.contentOffset = sizeof header;
  std::snprintf(header.productName, sizeof header.productName, "KORA-SAMPLE");
  header.hbFwVersion[0] = kNewVersion[0];
  header.hbFwVersion[1] = kNewVersion[1];
  header.contentLen = kBootdataLength - sizeof header;
  std::vector<uint8_t> bootdata(kBootdataLength, 0xA5);
  std::memcpy(bootdata.data(), &header, sizeof header);
  file.insert(file.end(), bootdata.begin(), bootdata.end());
  PutWord(file, revA ? 0x1FC00 : 0x3FC00);
  PutWord(file, kProductInfoLength);
  file.insert(file.end(), kProductInfoLength, 0x11);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zksample-kora-" + std::to_string(type) + ".bin")).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

std::string ModuleVersion(const std::shared_ptr<ZkCamera>& camera) {
  std::string version;
  return ZkGetKORAFirmwareVersion(camera, version) == 0 ? version : "unknown";
}

// Upgrades the open camera's module of `type`; true on success.
bool Upgrade(const std::shared_ptr<ZkCamera>& camera, int index, ZK_MCU_TYPE type) {
  std::cout << "module firmware of camera " << index << " (type " << type << ") before: " << ModuleVersion(camera)
            << "\nmodule flash of camera " << index << ", progress:" << std::flush;
  const std::string path = WriteKoraFile(type);
  const int result = ZkUpgradeSensorFW(camera, path, [](int percent) { std::cout << " " << percent << std::flush; });
  std::filesystem::remove(path);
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
  for (int index = 0; index < count && !(done[0] && done[1]); ++index) {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
    ZK_CAMERA_PRODUCT_TYPE product = ZK_CAMERA_PRODUCT_TYPE_NONE;
    if (ZkGetDeviceProductType(camera, product) != 0 ||
        (product != ZK_CAMERA_PRODUCT_TYPE_UCB && product != ZK_CAMERA_PRODUCT_TYPE_UCC) || ZkOpen(camera) != 0) {
      continue;
    }
    ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
    if (ZkGetMCUType(camera, type) == 0 && (type == ZK_MCU_TYPE_REV_A || type == ZK_MCU_TYPE_REV_B) && !done[type]) {
      if (!Upgrade(camera, index, type)) {
        ZkClose(camera);
        return 1;
      }
      done[type] = true;
    }
    ZkClose(camera);
  }
  if (done[0] && done[1]) return 0;
  std::cout << "no flash module of each kind to upgrade\n";
  return 1;
}

}  // namespace zksample
