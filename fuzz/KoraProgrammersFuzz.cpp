// Fuzz target: the module programmers of both bootloader protocols against a module whose bootloader answers every
// read with the input's next bytes. Input: an operation byte, a settings byte, then the replies. Every operation must
// end with a result of its set; waits are scaled to nothing, so a hang is a finding of libFuzzer's time-out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <testsupport/KoraModules.h>
#include <winsim/Clock.h>
#include <winsim/World.h>

#include "families/ZkZelkorCamera.h"
#include "firmware/ZkBSLProgrammerRevA.h"
#include "firmware/ZkBSLProgrammerRevB.h"
#include "support/TempDir.h"
#include "zelkorsdk.h"

namespace {

using testsupport::KoraFile;

enum class Operation { kUpgrade, kCalibration, kProductInfo, kBlock, kEraseAll };
constexpr int kOperations = 5;

// The fields a firmware object keeps for its programmers, filled from a file's layout.
struct Loaded {
  explicit Loaded(const KoraFile& file, int type) : image(file.Bytes()), imageType(type) {
    std::copy(file.version.begin(), file.version.end(), binInfo.version);
    binInfo.controlAddr = file.controlAddr;
    binInfo.controlLen = file.controlLen;
    binInfo.bootdataAddr = file.bootdataAddr;
    binInfo.bootdataLen = file.bootdataLen;
    productInfoAddr = file.productInfoAddr.value_or(0);
    productInfoLen = file.productInfoLen;
    calibrationAddr = file.calibrationAddr.value_or(0);
    calibrationLen = file.calibrationLen;
  }
  // A calibration block built in memory, as a calibration write leaves the fields.
  void AsBlock(uint32_t address) {
    image.assign(1024, 0x5A);
    calibrationAddr = address;
    calibrationLen = 1024;
  }

  std::vector<uint8_t> image;
  BinInfo binInfo{};
  uint32_t productInfoAddr = 0;
  uint32_t productInfoLen = 0;
  uint32_t calibrationAddr = 0;
  uint32_t calibrationLen = 0;
  int bslMode = 1;
  int imageType;
};

// A small file of the type; a type-1 file with a control part shorter than the protected gap when `shortControl`.
KoraFile FileOf(uint8_t type, bool shortControl) {
  KoraFile file = type == 0 ? KoraFile{} : KoraFile::TypeOne();
  if (type == 1 && shortControl) file.controlLen = 0x300;
  return file;
}

int RunA(ZkZelkorCamera& camera, Operation operation, Loaded& loaded) {
  ZkBSLProgrammerRevA programmer(&camera, 0x48, &loaded.image, &loaded.binInfo, &loaded.productInfoAddr,
                                 &loaded.productInfoLen, &loaded.calibrationAddr, &loaded.calibrationLen,
                                 &loaded.bslMode, &loaded.imageType);
  switch (operation) {
    case Operation::kUpgrade: return programmer.UpdateSensorFirmwareRevA([](int) {});
    case Operation::kCalibration: return programmer.FlashSectionRevA(1, true);
    case Operation::kProductInfo: return programmer.FlashSectionRevA(2, true);
    case Operation::kBlock: loaded.AsBlock(0x1F800); return programmer.FlashSectionRevA(1, false);
    case Operation::kEraseAll: break;
  }
  std::abort();  // protocol A has no erase of all flash
}

int RunB(ZkZelkorCamera& camera, Operation operation, Loaded& loaded) {
  ZkBSLProgrammerRevB programmer(&camera, 0x48, &loaded.image, &loaded.binInfo, &loaded.productInfoAddr,
                                 &loaded.productInfoLen, &loaded.calibrationAddr, &loaded.calibrationLen,
                                 &loaded.imageType);
  switch (operation) {
    case Operation::kUpgrade: return programmer.UpdateSensorFirmwareRevB([](int) {});
    case Operation::kCalibration: return programmer.FlashSectionRevB(1, true);
    case Operation::kProductInfo: return programmer.FlashSectionRevB(2, true);
    case Operation::kBlock: loaded.AsBlock(0x3F800); return programmer.FlashSectionRevB(1, false);
    case Operation::kEraseAll: return programmer.FlashEraseAllUnsecure();
  }
  std::abort();
}

// The results an operation may end with.
const std::set<int>& ResultsOf(uint8_t type, Operation operation) {
  static const std::set<int> upgradeA{ZK_UPGRADE_SUCCESS,       ZK_UPGRADE_BOOTLOADER_UNREACHABLE,
                                      ZK_UPGRADE_ERASE_FAILED,  ZK_UPGRADE_PROGRAM_FAILED,
                                      ZK_UPGRADE_VERIFY_FAILED, ZK_UPGRADE_START_FAILED};
  static const std::set<int> upgradeB{ZK_UPGRADE_SUCCESS,       ZK_UPGRADE_BOOTLOADER_INIT_FAILED,
                                      ZK_UPGRADE_ERASE_FAILED,  ZK_UPGRADE_PROGRAM_FAILED,
                                      ZK_UPGRADE_VERIFY_FAILED, ZK_UPGRADE_EXECUTE_FAILED};
  static const std::set<int> section{0, -1};
  if (operation != Operation::kUpgrade) return section;
  return type == 0 ? upgradeA : upgradeB;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The product list that makes the simulated camera a UCB one, in a folder of this process.
  static const TempDir config;
  static const bool quiet =
      (config.Write("ZkConfig.conf", "[UCB]\nproducts = SimCam UB\n"),
       setenv("ZELKORSDK_CONFIG_PATH", config.Path().c_str(), 1), setenv("WINSIM_WORLD", "empty", 0),
       winsim::SetSleepScale(0), ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  if (size < 2 || size > 0x10000) return 0;
  // Protocol A takes the first four operations, protocol B all five.
  const int choice = data[0] % (2 * kOperations - 1);
  const uint8_t type = choice < kOperations - 1 ? 0 : 1;
  const auto operation = static_cast<Operation>(type == 0 ? choice : choice - (kOperations - 1));
  const KoraFile file = FileOf(type, (data[1] & 0x02) != 0);

  winsim::SimKoraModule settings;
  settings.scriptedReplies = std::make_shared<const winsim::Blob>(data + 2, data + size);
  if (type == 1 && (data[1] & 0x01) != 0) settings.bootloaderAddress = 0x10;
  winsim::World::Get().Clear();
  // The module runs an application until the programmer sends it into its bootloader.
  winsim::World::Get().Attach(testsupport::KoraCamera("ucb", type, testsupport::ModuleFlashOf(type, file), settings));
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  if (!camera || ZkOpen(camera) != 0) std::abort();
  auto& zelkor = dynamic_cast<ZkZelkorCamera&>(*camera);
  Loaded loaded(file, type);
  const int result = type == 0 ? RunA(zelkor, operation, loaded) : RunB(zelkor, operation, loaded);
  ZkClose(camera);
  camera.reset();
  winsim::World::Get().Clear();
  if (ResultsOf(type, operation).count(result) == 0) std::abort();
  return 0;
}
