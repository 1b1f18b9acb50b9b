// Flashing the microcontroller modules through their two bootloaders: whole upgrades with progress, each step's
// failure, files refused before the bootloader, the calibration and product information an upgrade keeps, recovery
// of a module without its application, interrupted flashes, section and calibration writes, the erase of all flash
// and the bootloader password setting; on a module bus another handle holds, these and the AP1302 module's EEPROM
// upgrade.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/KoraModules.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/Clock.h>
#include <winsim/Fx3Image.h>
#include <winsim/Intrinsics.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "families/ZkUCBCamera.h"
#include "support/TwoHandles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using testsupport::KoraFile;
using testsupport::NthCommand;
using winsim::Blob;
using winsim::Fault;
using winsim::FlashFaultAt;
using winsim::ModuleFlash;

const Fault kRefused = Fault::Stall();
const Fault kFailingStatus = Fault::Result(E_FAIL);

constexpr uint32_t kCalibrationRevA = 0x1F800;
constexpr uint32_t kCalibrationRevB = 0x3F800;
constexpr uint8_t kOtherChip = 0x51;
constexpr ZkIntrinsics kWrittenIntrinsics{1920, 1080, 1000, 1000, 960, 540, 1, 0, 0, 0, 0, 0};
constexpr const char* kModeByteNotWritten = "Failed to leave the bootloader: the bootloader-mode byte was not written";

// Protocol A's start packet on the module's I2C bus.
bool IsStartPacket(const winsim::I2cRequest& request) {
  return request.write.size() > 3 && request.write[0] == 0x80 && request.write[3] == 0x40;
}

// Protocol B's execute command frame on the module's I2C bus.
bool IsExecuteFrame(const winsim::I2cRequest& request) {
  return request.write.size() > 6 && request.write[0] == 0x5A && request.write[1] == 0xA4 && request.write[6] == 0x09;
}

Blob Joined(std::initializer_list<Blob> parts) {
  Blob joined;
  for (const Blob& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

class KoraFlash : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    winsim::World::Get().Clear();
  }
  void TearDown() override {
    Close();
    winsim::World::Get().Clear();
  }

  // Attaches a module of `type` (running `running`'s firmware when given, its boot data read at `bootdataAt` when
  // given, else where its type's are) and opens its camera.
  // A plain register device beside the module, which no module operation programs, sits at kOtherChip; the camera
  // has its location, which its bridge's program mode needs.
  std::shared_ptr<ModuleFlash> Attach(uint8_t type, std::optional<KoraFile> running,
                                      winsim::SimKoraModule settings = {}, std::optional<uint32_t> bootdataAt = {}) {
    auto flash = testsupport::ModuleFlashOf(type, running);
    winsim::SimCamera camera = testsupport::KoraCamera("ucb", type, flash, settings);
    if (bootdataAt) camera.extensionUnit->i2cDevices[0].microcontroller->kora->bootdataAddress = *bootdataAt;
    camera.extensionUnit->i2cDevices.push_back(testsupport::RegisterSpace(kOtherChip));
    camera.interfaceInstance = "6&UCB&0&0000";  // instance identifiers are upper case
    camera.locationPath = testsupport::LocationPathOf(camera.usb);
    winsim::World::Get().Attach(camera);
    OpenCamera();
    return flash;
  }
  void OpenCamera() {
    Close();
    camera_ = ZkInitialCameraDevice(0);
    ASSERT_EQ(ZkOpen(camera_), 0);
    winsim::ClearBridgeRequests("ucb");
  }
  void Close() {
    if (camera_) ZkClose(camera_);
    camera_.reset();
  }
  // The camera comes back from its power cycle: the same module, a new camera object.
  void Replug() {
    const std::optional<winsim::SimCamera> description = winsim::World::Get().Find("ucb");
    Close();
    winsim::World::Get().Detach("ucb");
    winsim::World::Get().Attach(*description);
    OpenCamera();
  }
  ZkZelkorCamera& Camera() { return *std::dynamic_pointer_cast<ZkZelkorCamera>(camera_); }
  // From `line` on (by default the erase's password line), the bridge refuses every write of the bootloader-mode
  // byte; the plan of the bridge's faults, which the test clears.
  std::shared_ptr<winsim::FaultPlan<winsim::PropertyCall>> RefuseTheModeByteFrom(
      std::string line = "No ZkBSLMode.yaml found, using the default password") {
    auto bridge = testsupport::PlanPropertyFaults("ucb");
    log_.OnLine(std::move(line),
                [bridge] { bridge->Add(testsupport::XuFault(12, kFailingStatus, winsim::PropertyCall::Verb::kSet)); });
    return bridge;
  }

  std::string WriteFile(const KoraFile& file, const std::string& name = "module.bin") {
    file.Write(config_ / name);
    return config_ / name;
  }
  int Upgrade(const std::string& path, std::vector<int>* progress = nullptr) {
    std::vector<int> reported;
    const int result = ZkUpgradeSensorFW(camera_, path, [&](int p) { reported.push_back(p); });
    if (progress) *progress = reported;
    return result;
  }
  std::string Version() {
    std::string version = "none";
    ZkGetKORAFirmwareVersion(camera_, version);
    return version;
  }
  std::string HeaderName() {
    std::unique_ptr<ZkHeaderV3> header;
    if (ZkGetBootdataHeaderV3(camera_, header) < 0) return "none";
    return std::string(header->productName, strnlen(header->productName, sizeof header->productName));
  }
  bool FramesHave(const Blob& head) {
    const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
    return std::any_of(frames.begin(), frames.end(),
                       [&](const Blob& frame) { return std::equal(head.begin(), head.end(), frame.begin()); });
  }
  // Whether the flash holds `file`'s parts and, with `erasedUpTo`, 0xFF elsewhere below that address.
  static void ExpectFlashOf(const ModuleFlash& flash, const KoraFile& file, std::optional<uint32_t> erasedUpTo = {}) {
    EXPECT_EQ(flash.Peek(file.controlAddr, file.controlLen), file.Control());
    EXPECT_EQ(flash.Peek(file.bootdataAddr, file.bootdataLen), file.Bootdata());
    if (!erasedUpTo) return;
    const Blob below = flash.Peek(0, *erasedUpTo);
    for (uint32_t at = 0; at < *erasedUpTo; ++at) {
      const bool part = (at >= file.controlAddr && at < file.controlAddr + file.controlLen) ||
                        (at >= file.bootdataAddr && at < file.bootdataAddr + file.bootdataLen);
      if (!part && below[at] != 0xFF) {
        ADD_FAILURE() << "flash byte 0x" << std::hex << at << " is not erased";
        return;
      }
    }
  }

  TempDir config_;
  WorkingDirectory cwd_{config_.Path()};
  std::shared_ptr<ZkCamera> camera_;
  LogCapture log_;
};

// The module's factory calibration block of `type`, and its product information after it.
void LoadFactoryBlocks(ModuleFlash& flash, uint8_t type) {
  const uint32_t calibration = type == 0 ? kCalibrationRevA : kCalibrationRevB;
  flash.Load(calibration, winsim::IntrinsicsBytes({1920, 1080, 1000.5F, 999.25F, 960, 540, 0.125F, -0.5F, 0, 0, 0}));
  flash.Load(calibration + 0x400, Blob(0x400, 0x5C));
}

// The change that gives a file a calibration section of `len` bytes at `addr`.
std::function<void(KoraFile&)> CalibrationAt(uint32_t addr, uint32_t len) {
  return [=](KoraFile& f) {
    f.calibrationAddr = addr;
    f.calibrationLen = len;
  };
}

KoraFile OldFirmware(KoraFile file) {
  file.seed = 9;
  file.version = {23, 1, 1, 0};
  return file;
}

TEST_F(KoraFlash, TypeZeroUpgradeFlashesTheFileAndRestartsTheModule) {
  const KoraFile file = KoraFile::ShortParts();
  auto flash = Attach(0, OldFirmware(file));
  flash->Load(0x1000, Blob(16, 0x00));  // firmware bytes the new file does not cover
  ASSERT_EQ(Version(), "23.01.01.00");
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(WriteFile(file), &progress), 0);
  EXPECT_EQ(progress, (std::vector<int>{0, 8, 16, 25, 33, 41, 50, 62, 74, 86, 99, 100}));
  ExpectFlashOf(*flash, file, kCalibrationRevA);
  EXPECT_EQ(Version(), "24.07.01.00");
  EXPECT_EQ(HeaderName(), "KORA-SIM1");
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_TRUE(FramesHave({0x90, 0x02, 0x80, 0x01, 0x00, 0x06, 0x00, 0x12, 0x3A, 0x61, 0x44, 0xDE}));
  EXPECT_TRUE(FramesHave({0x91, 0x02, 0x80, 0x01, 0x00, 0x01}));
  EXPECT_TRUE(FramesHave({0x91, 0x01, 0xBB, 0x00, 0x01}));
  EXPECT_TRUE(
      FramesHave(Joined({{0x90, 0x02, 0x80, 0x21, 0x00, 0x26, 0x00, 0x21}, Blob(32, 0xFF), {0x02, 0xAA, 0xF0, 0x3D}})));
  EXPECT_TRUE(FramesHave({0x90, 0x02, 0x80, 0x09, 0x00, 0x0E, 0x00, 0x23, 0x00, 0x00,
                          0x00, 0x00, 0xFF, 0xF7, 0x01, 0x00, 0xD2, 0x07, 0x1F, 0xD5}));
  EXPECT_TRUE(FramesHave({0x90, 0x02, 0x80, 0x01, 0x00, 0x06, 0x00, 0x40, 0xE2, 0x51, 0x21, 0x5B}));
}

// One way protocol A's upgrade goes: the module's settings, a fault, the result and a line it logs.
struct RevARow {
  const char* name;
  int result;
  const char* line;  // empty: none checked
  uint32_t ignoredEntries = 0;
  std::vector<winsim::FaultRule<winsim::BootloaderCommand>> faults = {};
  bool wrongPassword = false;
  std::optional<uint32_t> corruptOperation = {};
  bool failStart = false;
  bool typeOneFile = false;
  bool modeByteRefused = false;  // from the erase on; the upgrade is made again without the fault
};

void PrintTo(const RevARow& row, std::ostream* out) { *out << row.name; }

class KoraFlashRevA : public KoraFlash, public testing::WithParamInterface<RevARow> {};

TEST_P(KoraFlashRevA, EndsWithItsStepsCode) {
  const RevARow& row = GetParam();
  winsim::SimKoraModule settings;
  settings.ignoredEntries = row.ignoredEntries;
  settings.faults = std::make_shared<winsim::FaultPlan<winsim::BootloaderCommand>>(row.faults);
  if (row.wrongPassword) settings.password[5] = 0x12;
  const KoraFile file = row.typeOneFile ? KoraFile::TypeOne() : KoraFile::ShortParts();
  auto flash = Attach(0, OldFirmware(KoraFile()), settings);
  if (row.corruptOperation) flash->Faults().Add(FlashFaultAt(*row.corruptOperation, Fault::Corrupt({{3, 0x10}})));
  if (row.failStart) {
    testsupport::PlanI2cFaults("ucb")->Add({IsStartPacket, winsim::FaultSchedule::Always(), Fault::Stall()});
  }
  const auto bridge = row.modeByteRefused ? RefuseTheModeByteFrom() : nullptr;
  std::vector<int> progress;
  EXPECT_EQ(Upgrade(WriteFile(file), &progress), row.result);
  if (*row.line != 0) {
    EXPECT_TRUE(log_.Has(row.line)) << row.line;
  }
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), row.result == 0 ? 1 : 0) << "100 only on success";
  if (row.result == ZK_UPGRADE_START_FAILED) {
    EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, row.modeByteRefused ? 1 : 0)
        << "the verified image is left to run, unless nothing could leave the bootloader";
  }
  if (bridge) {
    ExpectFlashOf(*flash, file);
    bridge->Clear();
    EXPECT_EQ(Upgrade(WriteFile(file)), 0);
    EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
    EXPECT_EQ(Version(), "24.07.01.00");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KoraFlashRevA,
    testing::Values(
        RevARow{"Incompatible", -4, "Firmware is incompatible with this device.", 0, {}, false, {}, false, true},
        RevARow{"Unreachable", -5, "SimCam UB100 failed to change the BSL mode.", 100},
        RevARow{"WrongPassword", -7, "SimCam UB100 Failed to clean sensor.", 0, {}, true},
        RevARow{"ProgramRefused", -8, "", 0, {NthCommand(0x20, 2, kRefused)}},
        RevARow{"ProgramStatus", -8, "response[3]=0x3b, response[4]=0x06", 0, {NthCommand(0x20, 1, kFailingStatus)}},
        RevARow{"CorruptWrite", -9, "Verification mcu control done", 0, {}, false, 9},  // the first boot-data chunk
        RevARow{"StartNotWritten", -12, "", 0, {}, false, {}, true},
        RevARow{"EntryRetried", 0, "SimCam UB100 retrying BSL mode change.", 1},
        // The retried entry writes no start packet: the mode byte alone leaves the bootloader.
        RevARow{"ModeByteRefusedAfterARetriedEntry", -12, kModeByteNotWritten, 1, {}, false, {}, false, false, true}),
    [](const testing::TestParamInfo<RevARow>& info) { return info.param.name; });

// Whether another handle's read of another chip holds the bus from the refusal's line, so that the start packet that
// leaves the bootloader gives up.
class KoraFlashIncompatible : public KoraFlash, public testing::WithParamInterface<bool> {};

TEST_P(KoraFlashIncompatible, TypeZeroImageRefusalLeavesTheApplicationRunning) {
  Attach(0, OldFirmware(KoraFile()));
  const std::string path = WriteFile(KoraFile::TypeOne());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::optional<HeldModuleBus> held;
  if (GetParam())
    log_.OnLine("Firmware is incompatible with this device.", [&] { held.emplace("ucb", other, kOtherChip); });
  EXPECT_EQ(Upgrade(path), -4);
  if (held) {
    EXPECT_EQ(held->Release(), 0);
  }
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(Version(), "23.01.01.00");
  ZkClose(other);
}

INSTANTIATE_TEST_SUITE_P(Bus, KoraFlashIncompatible, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Held" : "Free"; });

// Refused after an entry that took its retry, the image leaves the bootloader by the mode byte alone, which the bridge
// refuses: -4 and the byte's line, the flash untouched. Refused again without the fault, the module runs.
TEST_F(KoraFlash, TypeZeroImageRefusalLeftByARefusedModeByteSaysSo) {
  winsim::SimKoraModule settings;
  settings.ignoredEntries = 1;
  auto flash = Attach(0, OldFirmware(KoraFile()), settings);
  const Blob before = flash->Peek(0, flash->Size());
  const std::string path = WriteFile(KoraFile::TypeOne());
  const auto bridge = RefuseTheModeByteFrom("Firmware is incompatible with this device.");
  EXPECT_EQ(Upgrade(path), -4);
  EXPECT_TRUE(log_.Has(kModeByteNotWritten));
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 1);
  bridge->Clear();
  EXPECT_EQ(Upgrade(path), -4);
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(Version(), "23.01.01.00");
}

TEST_F(KoraFlash, RetriedEntryEndsWithoutTheStartPacket) {
  winsim::SimKoraModule settings;
  settings.ignoredEntries = 1;
  auto flash = Attach(0, OldFirmware(KoraFile()), settings);
  ASSERT_EQ(Upgrade(WriteFile(KoraFile())), 0);
  EXPECT_FALSE(FramesHave({0x90, 0x02, 0x80, 0x01, 0x00, 0x06, 0x00, 0x40}));
  EXPECT_EQ(Version(), "24.07.01.00");
}

// A file the upgrade refuses before the bootloader: the module's type, how the file differs from that type's, the line.
struct FileRefusalRow {
  const char* name;
  uint8_t type;
  std::function<void(KoraFile&)> change;
  const char* line;
};

class KoraFlashFileRefusal : public KoraFlash, public testing::WithParamInterface<FileRefusalRow> {};

TEST_P(KoraFlashFileRefusal, LeavesTheFlashAndTheApplication) {
  const FileRefusalRow& row = GetParam();
  const KoraFile running = row.type == 0 ? KoraFile() : KoraFile::TypeOne();
  KoraFile file = running;
  row.change(file);
  auto flash = Attach(row.type, OldFirmware(running));
  LoadFactoryBlocks(*flash, row.type);
  const Blob before = flash->Peek(0, flash->Size());
  EXPECT_EQ(Upgrade(WriteFile(file)), -2);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(Version(), "23.01.01.00");
}

INSTANTIATE_TEST_SUITE_P(
    Files, KoraFlashFileRefusal,
    testing::Values(
        FileRefusalRow{"HeadOnly", 0,
                       [](KoraFile& f) {
                         f.controlLen = f.bootdataLen = 0;
                         f.productInfoAddr.reset();
                       },
                       "Firmware file has an empty control part."},
        FileRefusalRow{"TypeOneWithoutParts", 1, [](KoraFile& f) { f.controlLen = f.bootdataLen = 0; },
                       "Firmware file has an empty control part."},
        FileRefusalRow{"NoBootdata", 0, [](KoraFile& f) { f.bootdataLen = 0; },
                       "Firmware file has an empty boot-data part."},
        FileRefusalRow{"BootdataPastFourGigabytes", 0,
                       [](KoraFile& f) {
                         f.bootdataAddr = 0xFFFFFFF0;
                         f.bootdataLen = 0x200;
                       },
                       "Firmware file's boot-data part 0xfffffff0-0x1000001ef lies outside the flash an upgrade "
                       "writes, 0x00000000-0x0001f7ff."},
        FileRefusalRow{"ControlLargerThanTheFlash", 0, [](KoraFile& f) { f.controlLen = 0x30000; },
                       "Firmware file's control part 0x00000000-0x0002ffff lies outside the flash an upgrade writes, "
                       "0x00000000-0x0001f7ff."},
        FileRefusalRow{"TypeZeroCalibrationOverTheProductBlock", 0, [](KoraFile& f) { f.calibrationAddr = 0x1FC00; },
                       "Firmware file's calibration section 0x0001fc00-0x0001ffff does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroCalibrationAtTheFlashEnd", 0, [](KoraFile& f) { f.calibrationAddr = 0x1FFFF; },
                       "Firmware file's calibration section 0x0001ffff-0x000203fe does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroCalibrationOfTypeOne", 0, [](KoraFile& f) { f.calibrationAddr = 0x3F800; },
                       "Firmware file's calibration section 0x0003f800-0x0003fbff does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroCalibrationInsideItsBlock", 0, CalibrationAt(0x1FA00, 0x200),
                       "Firmware file's calibration section 0x0001fa00-0x0001fbff does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroCalibrationOfOneByteInsideItsBlock", 0, CalibrationAt(0x1F801, 1),
                       "Firmware file's calibration section 0x0001f801-0x0001f801 does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroBootdataUpToACalibrationInsideItsBlock", 0,
                       [](KoraFile& f) {
                         CalibrationAt(0x1FA00, 0x200)(f);
                         f.bootdataAddr = 0x1F600;
                       },
                       "Firmware file's calibration section 0x0001fa00-0x0001fbff does not start at its block, "
                       "0x0001f800-0x0001fbff."},
        FileRefusalRow{"TypeZeroProductInformationInsideItsBlock", 0,
                       [](KoraFile& f) {
                         f.productInfoAddr = 0x1FD00;
                         f.productInfoLen = 0x300;
                       },
                       "Failed to detect firmware type from image."},
        FileRefusalRow{"TypeZeroProductInformationPastItsBlock", 0, [](KoraFile& f) { f.productInfoLen = 0x800; },
                       "Firmware file's product-information section 0x0001fc00-0x000203ff lies outside its block, "
                       "0x0001fc00-0x0001ffff."},
        FileRefusalRow{"TypeOneCalibrationOverTheProductBlock", 1, [](KoraFile& f) { f.calibrationAddr = 0x3FC00; },
                       "Firmware file's calibration section 0x0003fc00-0x0003ffff does not start at its block, "
                       "0x0003f800-0x0003fbff."},
        FileRefusalRow{"TypeOneCalibrationPastTheFlash", 1, [](KoraFile& f) { f.calibrationAddr = 0x7F800; },
                       "Firmware file's calibration section 0x0007f800-0x0007fbff does not start at its block, "
                       "0x0003f800-0x0003fbff."},
        FileRefusalRow{"TypeOneCalibrationInsideItsBlock", 1, CalibrationAt(0x3FA00, 0x200),
                       "Firmware file's calibration section 0x0003fa00-0x0003fbff does not start at its block, "
                       "0x0003f800-0x0003fbff."},
        FileRefusalRow{"TypeOneCalibrationInTheFirmware", 1, [](KoraFile& f) { f.calibrationAddr = 0x600; },
                       "Firmware file's calibration section 0x00000600-0x000009ff does not start at its block, "
                       "0x0003f800-0x0003fbff."},
        FileRefusalRow{"TypeOneBootdataOverTheCalibrationBlock", 1,
                       [](KoraFile& f) {
                         f.bootdataAddr = 0x3F700;
                         f.calibrationAddr.reset();
                       },
                       "Firmware file's boot-data part 0x0003f700-0x0003f8ff lies outside the flash an upgrade "
                       "writes, 0x00000000-0x0003f7ff."}),
    [](const testing::TestParamInfo<FileRefusalRow>& info) { return info.param.name; });

// A file without a calibration section leaves the module's calibration block and what follows it: on type 0 the
// product information, also when the file has no section at all.
struct KeptRow {
  const char* name;
  uint8_t type;
  bool productSection;
};

class KoraFlashKeeps : public KoraFlash, public testing::WithParamInterface<KeptRow> {};

TEST_P(KoraFlashKeeps, TheCalibrationAndTheProductInformation) {
  const KeptRow& row = GetParam();
  KoraFile file = row.type == 0 ? KoraFile() : KoraFile::TypeOne();
  file.calibrationAddr.reset();
  if (!row.productSection) file.productInfoAddr.reset();
  auto flash = Attach(row.type, OldFirmware(file));
  const uint32_t calibration = row.type == 0 ? kCalibrationRevA : kCalibrationRevB;
  LoadFactoryBlocks(*flash, row.type);
  const Blob kept = flash->Peek(calibration, flash->Size() - calibration);
  ZkIntrinsics before{};
  ASSERT_EQ(ZkGetIntrinsics(camera_, before), 0);
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  EXPECT_EQ(Version(), "24.07.01.00");
  ZkIntrinsics after{};
  ASSERT_EQ(ZkGetIntrinsics(camera_, after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_TRUE(flash->Peek(calibration, flash->Size() - calibration) == kept) << "the kept blocks changed";
}

INSTANTIATE_TEST_SUITE_P(Files, KoraFlashKeeps,
                         testing::Values(KeptRow{"TypeZeroProductOnly", 0, true},
                                         KeptRow{"TypeZeroNoSection", 0, false},
                                         KeptRow{"TypeOneProductOnly", 1, true}),
                         [](const testing::TestParamInfo<KeptRow>& info) { return info.param.name; });

TEST_F(KoraFlash, EmptyProgressCallableUpgradesBothTypes) {
  for (const uint8_t type : {0, 1}) {
    const KoraFile file = type == 0 ? KoraFile() : KoraFile::TypeOne();
    Attach(type, OldFirmware(file));
    EXPECT_EQ(ZkUpgradeSensorFW(camera_, WriteFile(file), {}), 0) << int{type};
    EXPECT_EQ(Version(), "24.07.01.00");
  }
}

}  // namespace

namespace {

constexpr uint8_t kGapMarkerAt = 0x0C;

// The module's own bytes in the gap of a type-1 flash, with or without the marker that keeps them.
Blob GapBytes(bool marked) {
  Blob gap(0x400);
  for (std::size_t i = 0; i < gap.size(); ++i) gap[i] = static_cast<uint8_t>(0xC0 ^ i);
  gap[kGapMarkerAt] = marked ? 0xFE : 0x00;
  gap[kGapMarkerAt + 1] = marked ? 0x3D : 0x00;
  return gap;
}

// Frames of 32 bytes; each part reports only values above the last, never its range's start: the control part (0x900
// bytes, or the 0x100 past the gap when it is kept) 0-30 programmed and 30-50 read back, the boot data (0x200) 50-80
// and 80-99.
std::vector<int> ProtocolBProgress(bool gapKept) {
  std::vector<int> progress = {0};
  if (gapKept) {
    progress.insert(progress.end(), {3, 7, 11, 15, 18, 22, 26, 30, 32, 35, 37, 40, 42, 45, 47, 50});
  } else {
    for (int percent = 1; percent <= 50; ++percent) progress.push_back(percent);
  }
  progress.insert(progress.end(), {51, 53, 55, 57, 59, 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 81,
                                   82, 83, 84, 85, 87, 88, 89, 90, 91, 93, 94, 95, 96, 97, 99, 100});
  return progress;
}

class KoraFlashGap : public KoraFlash, public testing::WithParamInterface<bool> {};

TEST_P(KoraFlashGap, TypeOneUpgradeKeepsAMarkedGap) {
  const bool marked = GetParam();
  const KoraFile file = KoraFile::TypeOne();
  auto flash = Attach(1, OldFirmware(file));
  flash->Load(0x400, GapBytes(marked));
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(WriteFile(file), &progress), 0);
  EXPECT_EQ(progress, ProtocolBProgress(marked));
  const Blob control = file.Control();
  const Blob gap = marked ? GapBytes(true) : Blob(control.begin() + 0x400, control.begin() + 0x800);
  EXPECT_EQ(flash->Peek(0x400, 0x400), gap);
  EXPECT_EQ(flash->Peek(0, 0x400), Blob(control.begin(), control.begin() + 0x400));
  EXPECT_EQ(flash->Peek(0x800, 0x100), Blob(control.begin() + 0x800, control.end()));
  EXPECT_EQ(flash->Peek(file.bootdataAddr, file.bootdataLen), file.Bootdata());
  EXPECT_EQ(Version(), "24.07.01.00");
  EXPECT_EQ(HeaderName(), "KORA-SIM1");
  EXPECT_TRUE(log_.Has(marked ? "control gap marker[0x40c]: 0xfe, marker[0x40d]: 0x3d"
                              : "control gap marker[0x40c]: 0x00, marker[0x40d]: 0x00"));
}

INSTANTIATE_TEST_SUITE_P(Marker, KoraFlashGap, testing::Bool());

// A file whose parts its type's bootloader cannot place, on a module whose gap is marked or not: the result, the line.
// The guard's parts touch, and its module reads its boot data where the file puts them.
struct PlacementRow {
  const char* name;
  uint8_t type;
  bool gapMarked;
  std::function<void(KoraFile&)> change;
  int result;
  const char* line;
};

class KoraFlashPlacement : public KoraFlash, public testing::WithParamInterface<PlacementRow> {};

TEST_P(KoraFlashPlacement, LeavesTheModuleRunning) {
  const PlacementRow& row = GetParam();
  const KoraFile typical = row.type == 0 ? KoraFile() : KoraFile::TypeOne();
  KoraFile file = typical;
  row.change(file);
  const KoraFile running = OldFirmware(row.result == 0 ? file : typical);
  auto flash = Attach(row.type, running, {}, running.bootdataAddr);
  if (row.gapMarked) flash->Load(0x400, GapBytes(true));
  const Blob before = flash->Peek(0, flash->Size());
  EXPECT_EQ(Upgrade(WriteFile(file)), row.result);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_FALSE(log_.Has("Module bus busy"));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  if (row.result == 0) {
    ExpectFlashOf(*flash, file);
    EXPECT_EQ(Version(), "24.07.01.00");
    EXPECT_EQ(HeaderName(), "KORA-SIM1");
    return;
  }
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(Version(), "23.01.01.00");
}

INSTANTIATE_TEST_SUITE_P(
    Files, KoraFlashPlacement,
    testing::Values(
        PlacementRow{"TypeOneControlNotAtTheFlashStart", 1, false, [](KoraFile& f) { f.controlAddr = 0x800; }, -2,
                     "Firmware file's control part 0x00000800-0x000010ff does not start at 0x00000000."},
        PlacementRow{"TypeZeroBootdataInsideTheControlPart", 0, false, [](KoraFile& f) { f.bootdataAddr = 0x200; }, -2,
                     "Firmware file's control part 0x00000000-0x000003ff and boot-data part 0x00000200-0x000005ff "
                     "overlap."},
        PlacementRow{"TypeOneBootdataInsideAKeptGap", 1, true, [](KoraFile& f) { f.bootdataAddr = 0x400; }, -2,
                     "Firmware file's control part 0x00000000-0x000008ff and boot-data part 0x00000400-0x000005ff "
                     "overlap."},
        PlacementRow{"TypeZeroBootdataBelowTheErase", 0, false,
                     [](KoraFile& f) {
                       f.controlAddr = 0x1000;
                       f.bootdataAddr = 0;
                     },
                     -2,
                     "Firmware file's boot-data part 0x00000000-0x000003ff lies below the control part at "
                     "0x00001000."},
        PlacementRow{"TypeZeroControlPartInsideABlock", 0, false, [](KoraFile& f) { f.controlAddr = 0x200; }, -2,
                     "Firmware file's control part 0x00000200-0x000005ff does not start at a 0x400-byte block."},
        PlacementRow{"TypeOneShortControlPartWithAMarkedGap", 1, true, [](KoraFile& f) { f.controlLen = 0x600; }, -8,
                     "Invalid control length: 0x00000600"},
        PlacementRow{"TypeOneTouchingParts", 1, false,
                     [](KoraFile& f) {
                       f.controlLen = 0x400;
                       f.bootdataAddr = 0x400;
                     },
                     0, "execute device done."}),
    [](const testing::TestParamInfo<PlacementRow>& info) { return info.param.name; });

TEST_F(KoraFlash, TypeOneBootloaderAnsweringOnlyAtItsDefaultAddress) {
  winsim::SimKoraModule settings;
  settings.bootloaderAddress = 0x10;
  const KoraFile file = KoraFile::TypeOne();
  Attach(1, OldFirmware(file), settings);
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  EXPECT_TRUE(FramesHave({0x20, 0x01, 0x5A, 0x00, 0x01, 0xA6}));  // the ping at 0x10
  EXPECT_EQ(Version(), "24.07.01.00");
}

// Frames the bootloader received whose command tag is `tag`.
bool SentCommand(const std::vector<Blob>& frames, uint8_t tag) {
  return std::any_of(frames.begin(), frames.end(), [&](const Blob& frame) {
    return frame.size() > 10 && frame[2] == 0x5A && frame[5] == 0xA4 && frame[10] == tag;
  });
}

class KoraFlashPacketSize : public KoraFlash, public testing::WithParamInterface<uint32_t> {};

TEST_P(KoraFlashPacketSize, OutOfRangeSizeFailsTheInitialisation) {
  winsim::SimKoraModule settings;
  settings.maxPacketSize = GetParam();
  const KoraFile file = KoraFile::TypeOne();
  Attach(1, OldFirmware(file), settings);
  EXPECT_EQ(Upgrade(WriteFile(file)), -6);
  EXPECT_TRUE(log_.Has("SimCam UB100 Invalid max packet size: " + std::to_string(GetParam())));
  EXPECT_TRUE(log_.Has("SimCam UB100 Failed to get Max Packet Size."));
  EXPECT_FALSE(SentCommand(testsupport::TunnelFrames("ucb"), 0x02));
}

INSTANTIATE_TEST_SUITE_P(Sizes, KoraFlashPacketSize, testing::Values(0u, 247u));

TEST_F(KoraFlash, TypeOneFrameWritesAreRetried) {
  const KoraFile file = KoraFile::TypeOne();
  Attach(1, OldFirmware(file));
  testsupport::PlanI2cFaults("ucb")->Add(
      {winsim::I2cRequest::ToRegister(0x48, 0x5A, 1), winsim::FaultSchedule::Times(2, 3), Fault::Stall()});
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  EXPECT_TRUE(log_.Has("I2C write failed on attempt 2/3"));
}

TEST_F(KoraFlash, TypeOneRefusesATypeZeroImageBeforeAnyBootloaderTraffic) {
  Attach(1, OldFirmware(KoraFile::TypeOne()));
  ASSERT_EQ(Upgrade(WriteFile(KoraFile())), -4);
  const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
  EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const Blob& frame) { return frame[2] == 0x5A; }));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
}

struct RevBRow {
  const char* name;
  int result;
  const char* line;
  std::vector<winsim::FaultRule<winsim::BootloaderCommand>> faults = {};
  std::optional<uint32_t> corruptOperation = {};
  bool modeByteRefused = false;  // from the erase on
};

class KoraFlashRevB : public KoraFlash, public testing::WithParamInterface<RevBRow> {};

TEST_P(KoraFlashRevB, EndsWithItsStepsCode) {
  const RevBRow& row = GetParam();
  winsim::SimKoraModule settings;
  settings.faults = std::make_shared<winsim::FaultPlan<winsim::BootloaderCommand>>(row.faults);
  const KoraFile file = KoraFile::TypeOne();
  auto flash = Attach(1, OldFirmware(file), settings);
  if (row.corruptOperation) flash->Faults().Add(FlashFaultAt(*row.corruptOperation, Fault::Corrupt({{1, 0x10}})));
  if (row.modeByteRefused) RefuseTheModeByteFrom("Start to ping device.");
  std::vector<int> progress;
  EXPECT_EQ(Upgrade(WriteFile(file), &progress), row.result);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0) << "100 only on success";
  EXPECT_EQ(log_.Has(kModeByteNotWritten), row.modeByteRefused);
  if (row.result == ZK_UPGRADE_EXECUTE_FAILED) {
    EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, row.modeByteRefused ? 1 : 0)
        << "the verified image is left to run once the byte is written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KoraFlashRevB,
    testing::Values(
        RevBRow{"PingRefused", -6, "SimCam UB100 Failed to get system device ID.", {NthCommand(0x07, 0, kRefused)}},
        RevBRow{"EraseStatus", -7, "SimCam UB100 Failed to clean sensor.", {NthCommand(0x02, 0, kFailingStatus)}},
        RevBRow{
            "GapEraseStatus", -7, "SimCam UB100 Failed to clean protected gap.", {NthCommand(0x02, 1, kFailingStatus)}},
        RevBRow{"WriteStatus", -8, "SimCam UB100 CheckCommand failed", {NthCommand(0x04, 0, kFailingStatus)}},
        RevBRow{"CorruptWrite", -9, "Verification data failed at index 0", {}, 28},  // the first control frame
        RevBRow{
            "ExecuteStatus", -11, "SimCam UB100 Failed to execute the device.", {NthCommand(0x09, 0, kFailingStatus)}},
        RevBRow{"ExecuteStatusAndTheModeByteRefused",
                -11,
                "SimCam UB100 Failed to execute the device.",
                {NthCommand(0x09, 0, kFailingStatus)},
                {},
                true}),
    [](const testing::TestParamInfo<RevBRow>& info) { return info.param.name; });

}  // namespace

namespace {

TEST_F(KoraFlash, RecoveryOfATypeOneModuleWithoutItsApplication) {
  const KoraFile file = KoraFile::TypeOne();
  auto flash = Attach(1, std::nullopt);  // only its bootloader answers
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  EXPECT_TRUE(log_.Has("Upgrade firmware in recovery mode."));
  EXPECT_TRUE(log_.Has("SimCam UB100 failed to change the BSL mode."));
  EXPECT_EQ(Version(), "24.07.01.00");
  winsim::ClearBridgeRequests("ucb");
  ZkIntrinsics intrinsics{1920, 1080, 1000, 1000, 960, 540, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(Camera().WriteIntrinsics(intrinsics), 0);
  EXPECT_TRUE(FramesHave({0x90, 0x01, 0x5A, 0x00, 0x01, 0xA6})) << "protocol B stays chosen";
  EXPECT_EQ(flash->Peek(kCalibrationRevB, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
}

TEST_F(KoraFlash, RecoveryOfATypeOneModuleWhoseVersionReadsZero) {
  KoraFile running = OldFirmware(KoraFile::TypeOne());
  running.version = {0, 0, 0, 0};
  Attach(1, running);
  ASSERT_EQ(Version(), "00.00.00.00");
  ASSERT_EQ(Upgrade(WriteFile(KoraFile::TypeOne())), 0);
  EXPECT_FALSE(log_.Has("Upgrade firmware in recovery mode."));
  EXPECT_EQ(Version(), "24.07.01.00");
}

TEST_F(KoraFlash, RecoveryWithATypeZeroFileEndsInProtocolBsRefusal) {
  Attach(1, std::nullopt);
  EXPECT_EQ(Upgrade(WriteFile(KoraFile())), -4);
  EXPECT_TRUE(log_.Has("Firmware is incompatible with this device."));
}

// A small firmware of each type, for flashes interrupted at each of their flash operations.
KoraFile SmallFile(uint8_t type) {
  KoraFile file = type == 0 ? KoraFile() : KoraFile::TypeOne();
  file.controlLen = 0x180;
  file.bootdataLen = 0x100;
  return file;
}

class KoraFlashInterrupted : public KoraFlash, public testing::WithParamInterface<uint8_t> {};

TEST_P(KoraFlashInterrupted, PowerLossAtEachOperationThenAnUpgradeRecovers) {
  const uint8_t type = GetParam();
  const KoraFile file = SmallFile(type);
  winsim::SimKoraModule settings;
  settings.maxPacketSize = 128;
  auto flash = Attach(type, OldFirmware(file), settings);
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  const uint32_t operations = flash->Operations();
  ASSERT_GT(operations, 8u);
  for (uint32_t at = 0; at < operations; ++at) {
    SCOPED_TRACE("power lost at flash operation " + std::to_string(at));
    flash = Attach(type, OldFirmware(file), settings);
    flash->Faults().Add(FlashFaultAt(at, Fault::PowerLoss(0)));
    EXPECT_NE(Upgrade(WriteFile(file)), 0);
    Replug();
    ASSERT_EQ(Upgrade(WriteFile(file)), 0);
    ExpectFlashOf(*flash, file);
    EXPECT_EQ(Version(), "24.07.01.00");
  }
}

INSTANTIATE_TEST_SUITE_P(Types, KoraFlashInterrupted, testing::Values(0, 1));

// A time-out at a flash operation and the code of the step it falls in.
struct TimeoutRow {
  uint8_t type;
  uint32_t operation;
  int result;
};

class KoraFlashTimeout : public KoraFlash, public testing::WithParamInterface<TimeoutRow> {};

TEST_P(KoraFlashTimeout, EndsWithTheStepsCode) {
  const KoraFile file = SmallFile(GetParam().type);
  winsim::SimKoraModule settings;
  settings.maxPacketSize = 128;
  auto flash = Attach(GetParam().type, OldFirmware(file), settings);
  flash->Faults().Add(FlashFaultAt(GetParam().operation, Fault::Timeout()));
  EXPECT_EQ(Upgrade(WriteFile(file)), GetParam().result);
}

// Type 0: erase, 3 control chunks, 2 control verifications, 2 boot-data chunks, 1 verification. Type 1: the
// marker's read, 3 erases each with a read-back of 2 frames, 3 control frames, 3 read-back frames, 2 boot-data
// frames, 2 read-back frames.
INSTANTIATE_TEST_SUITE_P(Operations, KoraFlashTimeout,
                         testing::Values(TimeoutRow{0, 0, -7}, TimeoutRow{0, 2, -8}, TimeoutRow{0, 5, -9},
                                         TimeoutRow{0, 7, -8}, TimeoutRow{0, 8, -9}, TimeoutRow{1, 1, -7},
                                         TimeoutRow{1, 2, -7}, TimeoutRow{1, 7, -7}, TimeoutRow{1, 10, -8},
                                         TimeoutRow{1, 13, -9}, TimeoutRow{1, 18, -9}));

TEST_F(KoraFlash, SectionsFromAFileLandAtTheirAddresses) {
  for (const uint8_t type : {0, 1}) {
    const KoraFile file = type == 0 ? KoraFile() : KoraFile::TypeOne();
    auto flash = Attach(type, OldFirmware(file));
    const std::string path = WriteFile(file);
    ASSERT_EQ(ZkFlashProductInfo(camera_, path), 0);
    ASSERT_EQ(Camera().WriteIntrinsicsFromBinary(path), 0);
    EXPECT_EQ(flash->Peek(*file.productInfoAddr, file.productInfoLen), file.Section(file.productInfoLen, 11));
    EXPECT_EQ(flash->Peek(*file.calibrationAddr, file.calibrationLen), file.Section(file.calibrationLen, 29));
    EXPECT_EQ(Version(), "23.01.01.00") << "the firmware stays";
  }
}

// A file a section writer refuses on a type-0 module, and the writer: the product information's unless named.
struct SectionRow {
  const char* name;
  std::function<void(KoraFile&)> change;
  bool truncate;
  bool bootloaderOnly;
  const char* line;
  int (*write)(std::shared_ptr<ZkCamera>, std::string) = ZkFlashProductInfo;
};

class KoraFlashSectionRefusal : public KoraFlash, public testing::WithParamInterface<SectionRow> {};

TEST_P(KoraFlashSectionRefusal, RefusesBeforeTheBootloader) {
  KoraFile file;
  if (GetParam().change) GetParam().change(file);
  auto flash = Attach(0, GetParam().bootloaderOnly ? std::nullopt : std::optional(OldFirmware(KoraFile())));
  LoadFactoryBlocks(*flash, 0);
  const Blob before = flash->Peek(0, flash->Size());
  std::string path = WriteFile(file);
  if (GetParam().truncate) std::filesystem::resize_file(path, file.Bytes().size() - 1);
  EXPECT_EQ(GetParam().write(camera_, path), -1);
  EXPECT_TRUE(log_.Has(GetParam().line)) << GetParam().line;
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, KoraFlashSectionRefusal,
    testing::Values(SectionRow{"Incompatible", [](KoraFile& f) { f = KoraFile::TypeOne(); }, false, false,
                               "Firmware is incompatible with this device."},
                    SectionRow{"NoSection", [](KoraFile& f) { f.productInfoLen = 0; }, false, false,
                               "The binary file can't find product information."},
                    SectionRow{"Truncated", [](KoraFile& f) { f.calibrationAddr.reset(); }, true, false,
                               "Firmware file is shorter than its sections."},
                    SectionRow{"UnreadableType", nullptr, false, true, "Failed to identify device."},
                    SectionRow{"CalibrationOutsideItsBlock", [](KoraFile& f) { f.calibrationAddr = 0x1FC00; }, false,
                               false,
                               "Firmware file's calibration section 0x0001fc00-0x0001ffff does not start at its block, "
                               "0x0001f800-0x0001fbff."},
                    SectionRow{"ProductInformationInsideItsBlock",
                               [](KoraFile& f) {
                                 f.productInfoAddr = 0x1FD00;
                                 f.productInfoLen = 0x300;
                               },
                               false, false, "Firmware is incompatible with this device."},
                    SectionRow{"CalibrationInsideItsBlock", CalibrationAt(0x1FA00, 0x200), false, false,
                               "Firmware file's calibration section 0x0001fa00-0x0001fbff does not start at its block, "
                               "0x0001f800-0x0001fbff.",
                               ZkWriteIntrinsicsFromBinary},
                    SectionRow{"CalibrationOfOneByteInsideItsBlock", CalibrationAt(0x1F801, 1), false, false,
                               "Firmware file's calibration section 0x0001f801-0x0001f801 does not start at its block, "
                               "0x0001f800-0x0001fbff.",
                               ZkWriteIntrinsicsFromBinary}),
    [](const testing::TestParamInfo<SectionRow>& info) { return info.param.name; });

TEST_F(KoraFlash, TypeOneCalibrationFromAFileAwayFromItsBlockIsRefusedBeforeTheBootloader) {
  const struct {
    uint32_t addr;
    uint32_t len;
    const char* line;
  } rows[] = {{0x3FC00, 0x400,
               "Firmware file's calibration section 0x0003fc00-0x0003ffff does not start at its block, "
               "0x0003f800-0x0003fbff."},
              {0x3FA00, 0x200,
               "Firmware file's calibration section 0x0003fa00-0x0003fbff does not start at its block, "
               "0x0003f800-0x0003fbff."}};
  for (const auto& row : rows) {
    KoraFile file = KoraFile::TypeOne();
    CalibrationAt(row.addr, row.len)(file);
    auto flash = Attach(1, OldFirmware(KoraFile::TypeOne()));
    LoadFactoryBlocks(*flash, 1);
    const Blob before = flash->Peek(0, flash->Size());
    EXPECT_EQ(ZkWriteIntrinsicsFromBinary(camera_, WriteFile(file)), -1);
    EXPECT_TRUE(log_.Has(row.line)) << row.line;
    EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
    EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
    Close();
    winsim::World::Get().Clear();
  }
}

TEST_F(KoraFlash, WriteIntrinsicsWritesTheCalibrationBlockWithItsDigest) {
  const ZkIntrinsics intrinsics{1920, 1080, 1000, 1000, 960, 540, 1, 0, 0, 0, 0, 0};
  const Blob head{0x07, 0x80, 0x04, 0x38, 0x44, 0x7A, 0x00, 0x00, 0x44, 0x7A,
                  0x00, 0x00, 0x44, 0x70, 0x00, 0x00, 0x44, 0x07, 0x00, 0x00};
  const Blob digest{0x1c, 0x11, 0xf3, 0xd2, 0x66, 0xb0, 0xa3, 0xba, 0xd4, 0xe1, 0xfa, 0x0c, 0x62, 0x51, 0x60, 0x1a};
  for (const uint8_t type : {0, 1}) {
    auto flash = Attach(type, OldFirmware(type == 0 ? KoraFile() : KoraFile::TypeOne()));
    ASSERT_EQ(Camera().WriteIntrinsics(intrinsics), 0);
    const uint32_t at = type == 0 ? kCalibrationRevA : kCalibrationRevB;
    const Blob block = flash->Peek(at, 1024);
    EXPECT_EQ(Blob(block.begin(), block.begin() + 20), head);
    EXPECT_EQ(Blob(block.begin() + 40, block.begin() + 1008), Blob(968, 0xFF));
    EXPECT_EQ(Blob(block.begin() + 1008, block.end()), digest);
    EXPECT_EQ(flash->Peek(at + 1024, 4), Blob(4, 0xFF)) << "the erase stays inside the block";
    Blob served(4);
    ASSERT_EQ(Camera().GenericI2CRead(testsupport::kMcuAddress, 2, 0x4800, 4, served.data()), 0);
    EXPECT_EQ(served, (Blob{0x07, 0x80, 0x04, 0x38}));
  }
}

// A calibration write whose command that leaves the bootloader fails once the block is verified: on type 0 the start
// packet, which the I2C bus refuses; on type 1 the execute command, which the bootloader answers with a failing status.
// The write answers -1, and the module runs its application with the new block.
class KoraFlashSectionLeave : public KoraFlash, public testing::WithParamInterface<uint8_t> {};

TEST_P(KoraFlashSectionLeave, AFailedStartLeavesTheVerifiedBlockRunning) {
  const uint8_t type = GetParam();
  winsim::SimKoraModule settings;
  if (type == 1) {
    settings.faults = std::make_shared<winsim::FaultPlan<winsim::BootloaderCommand>>(
        std::vector{NthCommand(0x09, 0, kFailingStatus)});
  }
  auto flash = Attach(type, OldFirmware(type == 0 ? KoraFile() : KoraFile::TypeOne()), settings);
  if (type == 0) {
    testsupport::PlanI2cFaults("ucb")->Add({IsStartPacket, winsim::FaultSchedule::Always(), Fault::Stall()});
  }
  EXPECT_EQ(ZkWriteIntrinsics(camera_, kWrittenIntrinsics), -1);
  EXPECT_EQ(flash->Peek(type == 0 ? kCalibrationRevA : kCalibrationRevB, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(Version(), "23.01.01.00");
}

INSTANTIATE_TEST_SUITE_P(Types, KoraFlashSectionLeave, testing::Values(0, 1),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 0 ? "TypeZeroStartPacket" : "TypeOneExecute";
                         });

// A type-0 calibration write whose entry took its retry, so that it leaves the bootloader by the mode byte alone,
// which the bridge refuses: -1 with its line, the block written and the module still in its bootloader; written again
// without the fault, the module runs its application.
TEST_F(KoraFlash, SectionWriteLeftByARefusedModeByteFails) {
  winsim::SimKoraModule settings;
  settings.ignoredEntries = 1;
  auto flash = Attach(0, OldFirmware(KoraFile()), settings);
  const auto bridge = RefuseTheModeByteFrom();
  EXPECT_EQ(ZkWriteIntrinsics(camera_, kWrittenIntrinsics), -1);
  EXPECT_TRUE(log_.Has(kModeByteNotWritten));
  EXPECT_EQ(flash->Peek(kCalibrationRevA, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 1);
  bridge->Clear();
  EXPECT_EQ(ZkWriteIntrinsics(camera_, kWrittenIntrinsics), 0);
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(Version(), "23.01.01.00");
}

// A module whose application takes its start time after the bootloader (a world option): protocol A's section write
// waits after leaving the bootloader and finds the application; the upgrades and protocol B's section write return at
// once, and a read right after them finds the module still silent. The restart of those is held at a gate until that
// read, so that a busy machine's delay before the read cannot outlast it.
struct RestartRow {
  const char* name;
  uint8_t type;
  bool section;  // a calibration write; else an upgrade
  bool answersAtOnce;
};

class KoraFlashRestart : public KoraFlash, public testing::WithParamInterface<RestartRow> {};

TEST_P(KoraFlashRestart, ReadRightAfterTheOperation) {
  const RestartRow& row = GetParam();
  const KoraFile file = row.type == 0 ? KoraFile() : KoraFile::TypeOne();
  winsim::SimKoraModule settings;
  settings.restartMs = 250;
  if (!row.answersAtOnce) settings.restartGate = std::make_shared<winsim::RequestGate>();
  Attach(row.type, OldFirmware(file), settings);
  if (row.section) {
    ASSERT_EQ(Camera().WriteIntrinsics({1920, 1080, 1000, 1000, 960, 540, 1, 0, 0, 0, 0, 0}), 0);
  } else {
    ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  }
  const std::string running = row.section ? "23.01.01.00" : "24.07.01.00";
  EXPECT_EQ(Version(), row.answersAtOnce ? running : "none");
  if (settings.restartGate) settings.restartGate->Open();
  std::this_thread::sleep_for(winsim::DeviceTime(std::chrono::milliseconds(300)));
  EXPECT_EQ(Version(), running);
}

INSTANTIATE_TEST_SUITE_P(Operations, KoraFlashRestart,
                         testing::Values(RestartRow{"TypeZeroSection", 0, true, true},
                                         RestartRow{"TypeZeroUpgrade", 0, false, false},
                                         RestartRow{"TypeOneSection", 1, true, false},
                                         RestartRow{"TypeOneUpgrade", 1, false, false}),
                         [](const testing::TestParamInfo<RestartRow>& info) { return info.param.name; });

// Bootloader A with its published limits (a world option): a file whose parts are whole words of at least 1 KiB
// stays inside them; a part whose length is not a multiple of 8 fails its last program packet, and a verification
// under 1 KiB is refused.
struct LimitsRow {
  const char* name;
  std::optional<uint32_t> controlLen;  // none: the file's default
  std::optional<uint32_t> bootdataLen;
  int result;
  const char* line;  // empty: none checked
};

class KoraFlashLimits : public KoraFlash, public testing::WithParamInterface<LimitsRow> {};

TEST_P(KoraFlashLimits, TypeZeroUpgrade) {
  const LimitsRow& row = GetParam();
  KoraFile file;
  file.controlLen = row.controlLen.value_or(file.controlLen);
  file.bootdataLen = row.bootdataLen.value_or(file.bootdataLen);
  winsim::SimKoraModule settings;
  settings.publishedLimits = true;
  Attach(0, OldFirmware(KoraFile()), settings);
  EXPECT_EQ(Upgrade(WriteFile(file)), row.result);
  if (*row.line != '\0') {
    EXPECT_TRUE(log_.Has(row.line));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KoraFlashLimits,
    testing::Values(
        LimitsRow{"TheDefaultFile", {}, {}, 0, ""},
        LimitsRow{"ControlNotInWords", 0x404, {}, -8, "response[3]=0x3b, response[4]=0x0a"},
        LimitsRow{"ShortControl", 0x300, {}, -9, "verificationResponse[4] is not 0x32, it is 0x3b"},
        LimitsRow{"BootdataEndingInAShortPiece", {}, 0x10200, -9, "verificationResponse[4] is not 0x32, it is 0x3b"}),
    [](const testing::TestParamInfo<LimitsRow>& info) { return info.param.name; });

TEST_F(KoraFlash, WriteIntrinsicsRefusesAnUnknownMicrocontroller) {
  winsim::World::Get().Attach(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, {}, {24, 7, 1, 0}, 2));
  OpenCamera();
  EXPECT_EQ(Camera().WriteIntrinsics({}), -1);
  EXPECT_TRUE(log_.Has("Unsupported device."));
}

TEST_F(KoraFlash, EraseAllOnTypeOneThenRecovery) {
  const KoraFile file = KoraFile::TypeOne();
  auto flash = Attach(1, OldFirmware(file));
  ASSERT_EQ(ZkFlashEraseAllUnsecure(camera_), 0);
  EXPECT_TRUE(log_.Has("all region erased"));
  EXPECT_EQ(flash->Peek(0, 0x40000), Blob(0x40000, 0xFF));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  Replug();
  ASSERT_EQ(Upgrade(WriteFile(file)), 0);
  EXPECT_EQ(Version(), "24.07.01.00");
}

TEST_F(KoraFlash, EraseAllOnTypeZeroFindsNoProtocolBBootloader) {
  Attach(0, OldFirmware(KoraFile()));
  EXPECT_EQ(ZkFlashEraseAllUnsecure(camera_), -1);
  EXPECT_TRUE(log_.Has("SimCam UB100 Failed to ping the device."));
}

TEST_F(KoraFlash, PasswordFromTheSettingAndNeverInTheLog) {
  const std::string hex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
  config_.Write("ZkBSLMode.yaml", "bslPassword: \"" + hex + "\"\n");
  winsim::SimKoraModule settings;
  for (std::size_t i = 0; i < 32; ++i)
    settings.password[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  Attach(0, OldFirmware(KoraFile()), settings);
  ASSERT_EQ(Upgrade(WriteFile(KoraFile())), 0);
  for (const LogLine& line : log_.Lines()) {
    std::string lower = line.text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("8899aabb"), std::string::npos) << line.text;
    EXPECT_EQ(lower.find("0x88,0x99"), std::string::npos) << line.text;
  }
}

// Another handle's read holds the module bus while a module operation runs. From before the upgrade, so that the
// module's type read gives up; from the bootloader-mode byte on, or from the line just before the erase's first packet,
// so that a transfer before the erase gives up: the call stops with the memory as it was and the module back in its
// application, and the same call afterwards completes. Or from a progress report or a line once the erase has begun,
// so that the next transfer gives up: it is made again once the bus is free, and the call completes. Or from a line
// after the verification until the call has answered, so that the command that leaves the bootloader gives up at
// every attempt: the call fails, but what it wrote stays and the module runs it. The held read goes to a chip the call
// does not program, which other threads still reach while it runs.
struct BusyRow {
  const char* name;
  enum class Module { kTypeZero, kTypeOne, kKorb } module;
  enum class Call { kUpgrade, kCalibrationWrite } call;
  enum class From { kBeforeTheCall, kTheEntry, kALine, kAReport } from;
  const char* line = nullptr;       // kALine: the call's line the hold starts at
  int report = 0;                   // kAReport: the hold starts at the first progress report of at least this
  const char* retryLine = nullptr;  // none: the call stops, or fails after its verification
  int stopped = -1;                 // what the call then answers
  bool verified = false;            // the call fails after its verification
  // A section writer logs nothing between its verification and the command that leaves the bootloader: the device
  // refuses protocol B's execute frame once, and the retry's line starts the hold. (Protocol A does not retry a
  // refused packet, so its section writer has no such line; KoraFlashSectionLeave covers it.)
  bool executeRefusedOnce = false;
};

void PrintTo(const BusyRow& row, std::ostream* out) { *out << row.name; }

// A KORB module's EEPROM image of 96 pages of `seed`'s pattern, under a version-2 header (no fix-ups after the write).
Blob KorbImage(uint8_t seed) {
  Blob image = KoraFile::Pattern(0x3000, seed);
  image[0] = 2;
  return image;
}

class KoraFlashBusyBus : public KoraFlash, public testing::WithParamInterface<BusyRow> {
 protected:
  using Module = BusyRow::Module;

  // Attaches the row's module with its old firmware, and writes the new file: a KORA module of its type, or a KORB
  // module whose camera carries the plain register device too.
  void AttachTheModule() {
    const Module module = GetParam().module;
    if (module != Module::kKorb) {
      file_ = module == Module::kTypeZero ? KoraFile() : KoraFile::TypeOne();
      flash_ = Attach(module == Module::kTypeZero ? 0 : 1, OldFirmware(file_));
      path_ = WriteFile(file_);
      return;
    }
    id_ = "uca";
    winsim::SimCamera camera = testsupport::UcaModuleCamera(id_, {24, 7, 3, 0}, {});
    testsupport::SetKorbEeprom(camera, KorbImage(9));
    camera.extensionUnit->i2cDevices.push_back(testsupport::RegisterSpace(kOtherChip));
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    ASSERT_EQ(ZkOpen(camera_), 0);
    const Blob image = KorbImage(1);
    path_ = config_.Write("korb.bin", std::string(image.begin(), image.end()));
  }
  int Run(const std::function<void(int)>& progress) {
    if (GetParam().call == BusyRow::Call::kCalibrationWrite) return ZkWriteIntrinsics(camera_, kWrittenIntrinsics);
    return ZkUpgradeSensorFW(camera_, path_, progress);
  }
  // The module's flash or EEPROM.
  Blob Memory() { return flash_ ? flash_->Peek(0, flash_->Size()) : testsupport::KorbEeprom(id_); }
  // The module holds what the row's call writes, and runs it.
  void ExpectWritten() {
    if (GetParam().module == Module::kKorb) {
      Blob expected = KorbImage(1);
      expected.resize(testsupport::kEepromSize, 0xFF);
      EXPECT_TRUE(Memory() == expected) << "the EEPROM holds no whole image";
    } else if (GetParam().call == BusyRow::Call::kCalibrationWrite) {
      const uint32_t calibration = GetParam().module == Module::kTypeZero ? kCalibrationRevA : kCalibrationRevB;
      EXPECT_EQ(flash_->Peek(calibration, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
      EXPECT_EQ(Version(), "23.01.01.00");
    } else {
      ExpectFlashOf(*flash_, file_);
      EXPECT_EQ(Version(), "24.07.01.00");
    }
  }

  std::string id_ = "ucb";
  KoraFile file_;
  std::shared_ptr<ModuleFlash> flash_;
  std::string path_;
};

TEST_P(KoraFlashBusyBus, StopsBeforeTheEraseRetriesAfterItOrLeavesWhatItVerified) {
  using From = BusyRow::From;
  const BusyRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(AttachTheModule());
  const Blob before = Memory();
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  const uint8_t chip = row.from == From::kBeforeTheCall ? testsupport::kMcuAddress : kOtherChip;
  std::optional<HeldModuleBus> held;
  const auto Hold = [&] {
    if (!held) held.emplace(id_, other, chip);
  };
  // Released as soon as the call has given up once: its next attempt finds the bus free.
  const auto ReleaseAtTheRetry = [&] {
    if (row.retryLine) log_.OnLine(row.retryLine, [&] { held->Open(); });
  };
  auto entry = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults(id_)->Add(
      testsupport::XuFault(12, Fault::Hang(entry), winsim::PropertyCall::Verb::kSet));
  if (row.from != From::kTheEntry) entry->Open();
  if (row.from == From::kALine) {
    log_.OnLine(row.line, [&] {
      Hold();
      ReleaseAtTheRetry();
    });
  } else {
    ReleaseAtTheRetry();
  }
  if (row.from == From::kBeforeTheCall) Hold();
  if (row.executeRefusedOnce) {
    testsupport::PlanI2cFaults(id_)->Add({IsExecuteFrame, winsim::FaultSchedule::Once(), Fault::Stall()});
  }
  const auto Progress = [&](int percent) {
    if (row.from == From::kAReport && percent >= row.report) Hold();
  };
  std::future<int> call = std::async(std::launch::async, [&] { return Run(Progress); });
  if (row.from == From::kTheEntry) {
    ASSERT_TRUE(entry->WaitArrivals(1, std::chrono::seconds(30)));
    Hold();
    entry->Open();
  }
  const int result = call.get();
  ASSERT_TRUE(held.has_value()) << "the bus was not held";
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(winsim::BridgeStateOf(id_).bootloaderMode, 0);
  if (row.retryLine) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log_.Has(row.retryLine));
  } else {
    EXPECT_EQ(result, row.stopped);
    EXPECT_TRUE(log_.Has("Module bus busy: another request has not returned within 1000 ms"));
    if (row.verified) {
      EXPECT_TRUE(log_.Has("I2C write failed on attempt 3/3"));
    } else {
      EXPECT_FALSE(log_.Has("Upgrade firmware in recovery mode."));
      EXPECT_TRUE(Memory() == before) << "the module's memory changed";
      if (row.module != BusyRow::Module::kKorb) {
        EXPECT_EQ(Version(), "23.01.01.00");
      }
      EXPECT_EQ(Run([](int) {}), 0);
    }
  }
  ExpectWritten();
  ZkClose(other);
}

using BusyModule = BusyRow::Module;
using BusyCall = BusyRow::Call;
using BusyFrom = BusyRow::From;
constexpr const char* kWriteRetry = "I2C write failed on attempt 1/3";

INSTANTIATE_TEST_SUITE_P(Moments, KoraFlashBusyBus,
                         testing::Values(BusyRow{.name = "TypeZeroTypeRead",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kBeforeTheCall},
                                         BusyRow{.name = "TypeZeroProtocolAEntry",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kTheEntry},
                                         BusyRow{.name = "TypeOneProtocolBEntry",
                                                 .module = BusyModule::kTypeOne,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kTheEntry},
                                         // The erase's first packet follows the password's line.
                                         BusyRow{.name = "TypeZeroUpgradeAtTheErase",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kALine,
                                                 .line = "No ZkBSLMode.yaml found, using the default password"},
                                         BusyRow{.name = "TypeZeroCalibrationWriteAtTheErase",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kCalibrationWrite,
                                                 .from = BusyFrom::kALine,
                                                 .line = "No ZkBSLMode.yaml found, using the default password"},
                                         // The EEPROM's first blank page follows this line: nothing has changed yet.
                                         BusyRow{.name = "KorbFirstBlankPage",
                                                 .module = BusyModule::kKorb,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kALine,
                                                 .line = "Start to clean sensor.",
                                                 .stopped = -7},
                                         // The first report follows the erase.
                                         BusyRow{.name = "TypeZeroProgramPacketAfterTheErase",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kAReport,
                                                 .retryLine = kWriteRetry},
                                         BusyRow{.name = "TypeZeroVerificationPacket",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kALine,
                                                 .line = "start verification bootdata",
                                                 .retryLine = kWriteRetry},
                                         BusyRow{.name = "TypeZeroStartPacket",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kALine,
                                                 .line = "Verification bootdata done",
                                                 .retryLine = kWriteRetry},
                                         BusyRow{.name = "TypeOneFrameWriteAfterTheErase",
                                                 .module = BusyModule::kTypeOne,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kAReport,
                                                 .report = 1,
                                                 .retryLine = kWriteRetry},
                                         // The control part's last frame reports 30: its response read follows.
                                         BusyRow{.name = "TypeOneResponseReadAfterTheErase",
                                                 .module = BusyModule::kTypeOne,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kAReport,
                                                 .report = 30,
                                                 .retryLine = "I2C read gave up on attempt 1/3"},
                                         BusyRow{.name = "KorbImagePage",
                                                 .module = BusyModule::kKorb,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kAReport,
                                                 .report = 1,
                                                 .retryLine = kWriteRetry},
                                         BusyRow{.name = "TypeZeroStartPacketAtEveryAttempt",
                                                 .module = BusyModule::kTypeZero,
                                                 .call = BusyCall::kUpgrade,
                                                 .from = BusyFrom::kALine,
                                                 .line = "Verification bootdata done",
                                                 .stopped = -12,
                                                 .verified = true},
                                         BusyRow{.name = "TypeOneCalibrationWriteExecuteAtEveryRetry",
                                                 .module = BusyModule::kTypeOne,
                                                 .call = BusyCall::kCalibrationWrite,
                                                 .from = BusyFrom::kALine,
                                                 .line = kWriteRetry,
                                                 .verified = true,
                                                 .executeRefusedOnce = true}),
                         [](const testing::TestParamInfo<BusyRow>& info) { return info.param.name; });

// The entry's connection packet gives up on a held bus and the entry's own retry reaches the bootloader; the module
// then refuses the password. That refusal is the module's: the call fails as it does without the hold, and says
// nothing of the bus.
struct RecoveredEntryRow {
  const char* name;
  std::function<int(const std::shared_ptr<ZkCamera>&, const std::string&)> call;
  int result;
  const char* line;
};

void PrintTo(const RecoveredEntryRow& row, std::ostream* out) { *out << row.name; }

// Runs `call` on a thread of its own, its bootloader entry's write of the mode byte held at the bridge (by a rule
// added to `bridge`) until `other`'s read of another chip holds the module bus in `held`; the call's result.
int WithTheBusTakenAtTheEntry(winsim::FaultPlan<winsim::PropertyCall>& bridge, const std::function<int()>& call,
                              const std::shared_ptr<ZkCamera>& other, std::optional<HeldModuleBus>& held) {
  auto entry = std::make_shared<winsim::RequestGate>();
  bridge.Add(testsupport::XuFault(12, Fault::Hang(entry), winsim::PropertyCall::Verb::kSet));
  std::future<int> result = std::async(std::launch::async, call);
  EXPECT_TRUE(entry->WaitArrivals(1, std::chrono::seconds(30))) << "the entry did not reach the bridge";
  held.emplace("ucb", other, kOtherChip);
  entry->Open();
  return result.get();
}

class KoraFlashRecoveredEntry : public KoraFlash, public testing::WithParamInterface<RecoveredEntryRow> {};

TEST_P(KoraFlashRecoveredEntry, ThenARefusedPasswordIsTheModules) {
  const RecoveredEntryRow& row = GetParam();
  winsim::SimKoraModule settings;
  settings.password.fill(0x5A);
  auto flash = Attach(0, OldFirmware(KoraFile()), settings);
  const std::string path = WriteFile(KoraFile());
  ZK_MCU_TYPE type{};
  ASSERT_EQ(ZkGetMCUType(camera_, type), 0);
  const Blob before = flash->Peek(0, flash->Size());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::optional<HeldModuleBus> held;
  log_.OnLine("retrying BSL mode change.", [&] { held->Open(); });
  EXPECT_EQ(WithTheBusTakenAtTheEntry(
                *testsupport::PlanPropertyFaults("ucb"), [&] { return row.call(camera_, path); }, other, held),
            row.result);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_FALSE(log_.Has("Module bus busy: the upgrade stops before the erase."));
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  ZkClose(other);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KoraFlashRecoveredEntry,
    testing::Values(RecoveredEntryRow{"Upgrade",
                                      [](auto& camera, auto& path) {
                                        return static_cast<int>(ZkUpgradeSensorFW(camera, path, {}));
                                      },
                                      -7, "SimCam UB100 Failed to clean sensor."},
                    RecoveredEntryRow{"CalibrationWrite",
                                      [](auto& camera, auto&) { return ZkWriteIntrinsics(camera, kWrittenIntrinsics); },
                                      -1, "SimCam UB100 Failed to clean calibration data."}),
    [](const testing::TestParamInfo<RecoveredEntryRow>& info) { return info.param.name; });

// The entry's connection packet gives up on a held bus, and from then on the bridge refuses the bootloader-mode byte:
// the upgrade stops before the erase and says that the byte, the module's way back to its application, was not
// written. Made again with the bus free and without the fault, it upgrades the module.
TEST_F(KoraFlash, BusGiveUpBeforeTheEraseSaysWhenTheModeByteWasNotWritten) {
  auto flash = Attach(0, OldFirmware(KoraFile()));
  const std::string path = WriteFile(KoraFile());
  const Blob before = flash->Peek(0, flash->Size());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::optional<HeldModuleBus> held;
  const auto bridge = testsupport::PlanPropertyFaults("ucb");
  winsim::FaultRule<winsim::PropertyCall> refused =
      testsupport::XuFault(12, kFailingStatus, winsim::PropertyCall::Verb::kSet);
  refused.schedule = winsim::FaultSchedule::Always(1);  // the writes after the entry's
  bridge->Add(refused);
  EXPECT_EQ(WithTheBusTakenAtTheEntry(
                *bridge, [&] { return Upgrade(path); }, other, held),
            -1);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_TRUE(log_.Has("SimCam UB100 Module bus busy: the upgrade stops before the erase."));
  EXPECT_TRUE(log_.Has(kModeByteNotWritten));
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 1);
  bridge->Clear();
  EXPECT_EQ(Upgrade(path), 0);
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(Version(), "24.07.01.00");
  ZkClose(other);
}

// A module operation called from an upgrade's progress callback is refused at once; a register read there answers at
// once too, and the upgrade completes.
TEST_F(KoraFlash, ModuleOperationFromTheProgressCallbackIsRefused) {
  Attach(0, OldFirmware(KoraFile()));
  std::optional<int> nested;
  std::optional<int> read;
  const int result = ZkUpgradeSensorFW(camera_, WriteFile(KoraFile()), [&](int) {
    if (nested) return;
    nested = ZkWriteIntrinsics(camera_, {1920, 1080, 1000, 1000, 960, 540, 1, 0, 0, 0, 0, 0});
    ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
    read = ZkGetMCUType(camera_, type);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(nested, -1);
  EXPECT_TRUE(read.has_value());
  EXPECT_TRUE(log_.Has("Module busy: this thread is already running a module operation on the device"));
  EXPECT_EQ(Version(), "24.07.01.00");
}

// Where the upgrade's own thread calls the application back: its first progress report, or the log line written once
// the microcontroller is being programmed.
enum class OwnCallback { kProgress, kLogLine };

class KoraFlashOwnCallback : public KoraFlash, public testing::WithParamInterface<OwnCallback> {};

// The upgrade's own callbacks count as another thread: what they ask of the module or the bridge is refused at once
// and sends nothing; the bridge's own queries answer. The upgrade completes.
TEST_P(KoraFlashOwnCallback, ModuleAndBridgeRequestsAreRefused) {
  Attach(1, OldFirmware(KoraFile::TypeOne()));
  struct Asked {
    const char* name;
    std::function<int()> call;
    int result = 1;
    bool sent = false;
  };
  std::string version;
  std::vector<Asked> asked = {
      {"module version", [&] { return ZkGetKORAFirmwareVersion(camera_, version); }},
      {"image control", [&] { return ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, 1); }},
      {"program mode", [&] { return ZkGotoUSBProgramMode(camera_); }},
      {"bridge reset", [&] { return ZkResetUVC(camera_); }},
      {"bridge version", [&] { return ZkGetUSBFirmwareVersion(camera_, version); }},
  };
  const auto askAll = [&] {
    for (Asked& one : asked) {
      winsim::ClearBridgeRequests("ucb");
      one.result = one.call();
      one.sent = !winsim::BridgeRequests("ucb").empty();
    }
  };
  bool first = true;
  const bool fromProgress = GetParam() == OwnCallback::kProgress;
  if (!fromProgress) log_.OnLine("Clean sensor done.", askAll);
  const int result = ZkUpgradeSensorFW(camera_, WriteFile(KoraFile::TypeOne()), [&](int) {
    if (fromProgress && std::exchange(first, false)) askAll();
  });
  EXPECT_EQ(result, 0);
  for (const Asked& one : asked) {
    const bool answered = std::string(one.name) == "bridge version";
    EXPECT_EQ(one.result, answered ? 0 : -1) << one.name;
    EXPECT_EQ(one.sent, answered) << one.name;
  }
  if (fromProgress) {  // a log callback's own lines are not written
    EXPECT_TRUE(log_.Has("Module busy: a module operation is programming I2C address 0x48 on the device"));
    EXPECT_TRUE(
        log_.Has("Module busy: a module operation is running on the device; the bridge is not switched or reset"));
  }
  EXPECT_EQ(Version(), "24.07.01.00");
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_EQ(asked[1].call(), 0) << "the image control answers once the upgrade has ended";
}

INSTANTIATE_TEST_SUITE_P(Callbacks, KoraFlashOwnCallback,
                         testing::Values(OwnCallback::kProgress, OwnCallback::kLogLine),
                         [](const testing::TestParamInfo<OwnCallback>& info) {
                           return info.param == OwnCallback::kProgress ? "Progress" : "LogLine";
                         });

// Long operations on a closed camera answer at once and send nothing; reopened, it upgrades the healthy module.
TEST_F(KoraFlash, AClosedCameraRunsNoLongOperation) {
  Attach(1, OldFirmware(KoraFile::TypeOne()));
  const std::string path = WriteFile(KoraFile::TypeOne());
  const Blob bridgeImage = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2});
  const std::string bridgePath = config_.Write("bridge.img", std::string(bridgeImage.begin(), bridgeImage.end()));
  ZkClose(camera_);
  GMSLMarginResult margin{};
  EXPECT_EQ(ZkUpgradeSensorFW(camera_, path, {}), -1);
  EXPECT_EQ(ZkWriteIntrinsics(camera_, kWrittenIntrinsics), -1);
  EXPECT_EQ(ZkFlashEraseAllUnsecure(camera_), -1);
  EXPECT_EQ(ZkGMSLMarginAlgo(camera_, margin, 1, {}), -1);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera_, ZK_FX3_FW_TARGET_RAM, bridgePath, {}), -1);
  EXPECT_TRUE(winsim::BridgeRequests("ucb").empty());
  EXPECT_TRUE(log_.Has("Camera is not open"));
  EXPECT_FALSE(log_.Has("Upgrade firmware in recovery mode."));
  ASSERT_EQ(ZkOpen(camera_), 0);
  EXPECT_EQ(Upgrade(path), 0);
  EXPECT_EQ(Version(), "24.07.01.00");
}

// A close or reopen of the camera object an upgrade runs on is refused at once and changes nothing, whichever thread
// calls it, the upgrade's own callbacks included; another object of the device closes. The upgrade ends with its file,
// and the camera closes afterwards.
struct HandleRow {
  const char* name;
  enum class Module { kTypeZero, kKorb } module;
  enum class Caller { kAnotherThread, kProgressCallback, kLogCallback, kAnotherObject } caller;
  bool reopen;
};

void PrintTo(const HandleRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashHandle : public KoraFlash, public testing::WithParamInterface<HandleRow> {
 protected:
  // A UCA camera whose boot-data EEPROM holds a version-2 image, opened; the image its upgrade writes.
  Blob AttachKorb() {
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
    testsupport::SetKorbEeprom(camera, Blob(testsupport::kEepromSize, 0x5A));
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    EXPECT_EQ(ZkOpen(camera_), 0);
    Blob image(0x3000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
    image[0] = 2;
    return image;
  }
};

TEST_P(KoraFlashHandle, IsNeitherClosedNorReopenedUnderItsUpgrade) {
  using Caller = HandleRow::Caller;
  const HandleRow& row = GetParam();
  std::shared_ptr<ModuleFlash> flash;
  Blob korbImage;
  std::string path;
  if (row.module == HandleRow::Module::kKorb) {
    korbImage = AttachKorb();
    path = config_.Write("image.bin", std::string(korbImage.begin(), korbImage.end()));
  } else {
    flash = Attach(0, OldFirmware(KoraFile()));
    path = WriteFile(KoraFile());
  }
  const std::shared_ptr<ZkCamera> target = row.caller == Caller::kAnotherObject ? SecondHandle(camera_) : camera_;
  std::optional<int> answer;
  const auto call = [&] { answer = row.reopen ? ZkOpen(target) : ZkClose(target); };
  constexpr const char* kRefused =
      "Module busy: a module operation is running on the camera; it is not closed or reopened";
  if (row.caller == Caller::kLogCallback) {
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
    log_.OnLine("Calibration Addr: 0x0001f800, Len: 0x00000400", call);
  } else {
    // The application's log callback may use the camera whose close it hears of.
    log_.OnLine(kRefused, [&] {
      std::string version;
      ZkGetUSBFirmwareVersion(target, version);
    });
  }
  HeldInProgress upgrade([&](std::function<void(int)> progress) {
    return ZkUpgradeSensorFW(camera_, path, [&](int percent) {
      if (row.caller == Caller::kProgressCallback && !answer) call();
      progress(percent);
    });
  });
  ASSERT_TRUE(upgrade.held);
  if (row.caller == Caller::kAnotherThread || row.caller == Caller::kAnotherObject) call();
  const bool refused = row.caller != Caller::kAnotherObject;
  EXPECT_EQ(answer, refused ? -1 : 0);
  // The log callback's own lines are dropped.
  EXPECT_EQ(log_.Has(kRefused), refused && row.caller != Caller::kLogCallback);
  EXPECT_EQ(upgrade.Release(), 0);
  if (flash) {
    ExpectFlashOf(*flash, KoraFile());
    EXPECT_EQ(Version(), "24.07.01.00");
  } else {
    korbImage.resize(testsupport::kEepromSize, 0xFF);
    EXPECT_TRUE(testsupport::KorbEeprom("uca") == korbImage) << "the EEPROM holds no whole image";
  }
  EXPECT_EQ(ZkClose(camera_), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, KoraFlashHandle,
                         testing::Values(HandleRow{"TypeZeroClosedByAnotherThread", HandleRow::Module::kTypeZero,
                                                   HandleRow::Caller::kAnotherThread, false},
                                         HandleRow{"KorbClosedByAnotherThread", HandleRow::Module::kKorb,
                                                   HandleRow::Caller::kAnotherThread, false},
                                         HandleRow{"TypeZeroReopenedByAnotherThread", HandleRow::Module::kTypeZero,
                                                   HandleRow::Caller::kAnotherThread, true},
                                         HandleRow{"TypeZeroClosedFromItsProgressCallback",
                                                   HandleRow::Module::kTypeZero, HandleRow::Caller::kProgressCallback,
                                                   false},
                                         HandleRow{"TypeZeroClosedFromItsLogCallback", HandleRow::Module::kTypeZero,
                                                   HandleRow::Caller::kLogCallback, false},
                                         HandleRow{"AnotherObjectOfTheDeviceCloses", HandleRow::Module::kTypeZero,
                                                   HandleRow::Caller::kAnotherObject, false}),
                         [](const testing::TestParamInfo<HandleRow>& info) { return info.param.name; });

// An open of the camera object held in its activation: a second open meanwhile is refused, and so is an upgrade,
// which the held open would replace what it runs on under; once the open has ended, the camera upgrades.
TEST_F(KoraFlash, AnUpgradeIsRefusedWhileAnOpenOfItsCameraIsUnderWay) {
  auto flash = Attach(0, OldFirmware(KoraFile()));
  const std::string path = WriteFile(KoraFile());
  const Blob before = flash->Peek(0, flash->Size());
  auto activation = std::make_shared<winsim::RequestGate>();
  winsim::World::Get().Update("ucb", [&](winsim::SimCamera& camera) { camera.activationGate = activation; });
  std::future<int> held = std::async(std::launch::async, [&] { return ZkOpen(camera_); });
  ASSERT_TRUE(activation->WaitArrivals(1, std::chrono::seconds(30)));
  winsim::World::Get().Update("ucb", [&](winsim::SimCamera& camera) { camera.activationGate = nullptr; });
  EXPECT_EQ(ZkOpen(camera_), -1);
  EXPECT_TRUE(log_.Has("Camera busy: an open of the camera is under way; it is not closed or reopened"));
  HeldInProgress upgrade(
      [&](std::function<void(int)> progress) { return ZkUpgradeSensorFW(camera_, path, std::move(progress)); });
  activation->Open();
  EXPECT_EQ(held.get(), 0);
  EXPECT_FALSE(upgrade.held) << "the upgrade started on a camera being opened";
  EXPECT_EQ(upgrade.Release(), -1);
  EXPECT_TRUE(log_.Has("Camera is not open"));
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(Upgrade(path), 0);
  ExpectFlashOf(*flash, KoraFile());
  EXPECT_EQ(Version(), "24.07.01.00");
}

// A bridge request of another handle that has passed its check and is held at the device: an operation started
// meanwhile is refused at once and sends nothing, the module keeps its firmware, and once the request has landed the
// same operation ends with 0.
struct InFlightRow {
  const char* name;
  uint8_t type;
  std::array<uint8_t, 4> running;
  uint8_t selector;  // the held request's
  std::function<int(const std::shared_ptr<ZkCamera>&)> request;
  std::function<int(const std::shared_ptr<ZkCamera>&, const std::string&)> operation;
};

void PrintTo(const InFlightRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashInFlight : public KoraFlash, public testing::WithParamInterface<InFlightRow> {};

TEST_P(KoraFlashInFlight, AnOperationIsRefusedUnderABridgeRequest) {
  const InFlightRow& row = GetParam();
  KoraFile running = OldFirmware(row.type == 0 ? KoraFile() : KoraFile::TypeOne());
  running.version = row.running;
  auto flash = Attach(row.type, running);
  const std::string path = WriteFile(row.type == 0 ? KoraFile() : KoraFile::TypeOne());
  ZK_MCU_TYPE type{};
  ASSERT_EQ(ZkGetMCUType(camera_, type), 0);
  const std::string version = Version();
  const Blob before = flash->Peek(0, flash->Size());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults("ucb")->Add(
      testsupport::XuFault(row.selector, Fault::Hang(gate), winsim::PropertyCall::Verb::kSet));
  std::future<int> request = std::async(std::launch::async, [&] { return row.request(other); });
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(30)));
  winsim::ClearBridgeRequests("ucb");
  EXPECT_EQ(row.operation(camera_, path), -1);
  EXPECT_TRUE(log_.Has("Module busy: a bridge request is in flight on the device"));
  EXPECT_TRUE(winsim::BridgeRequests("ucb").empty());
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  gate->Open();
  EXPECT_EQ(request.get(), 0);
  EXPECT_EQ(Version(), version);
  EXPECT_EQ(row.operation(camera_, path), 0);
  ZkClose(other);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, KoraFlashInFlight,
    testing::Values(InFlightRow{
                        "BridgeResetThenTypeOneUpgrade",
                        1,
                        {23, 1, 1, 0},
                        3,
                        [](auto& camera) { return ZkResetUVC(camera); },
                        [](auto& camera, auto& path) { return static_cast<int>(ZkUpgradeSensorFW(camera, path, {})); }},
                    InFlightRow{"ProfileFlagThenTypeZeroCalibrationWrite",
                                0,
                                {24, 8, 0, 0},
                                7,
                                [](auto& camera) { return ZkSetOSPProfileFlag(camera, ZK_OSP_PROFILE_FLAG{1}); },
                                [](auto& camera, auto&) { return ZkWriteIntrinsics(camera, kWrittenIntrinsics); }}),
    [](const testing::TestParamInfo<InFlightRow>& info) { return info.param.name; });
// A refused file leaves nothing that steers a later calibration write: it erases the layout's calibration block alone,
// and the product information above it stays.
struct RefusedThenCalibrationRow {
  const char* name;
  uint32_t productInfoAddr;
  std::function<int(const std::shared_ptr<ZkCamera>&, const std::string&)> refused;
};

void PrintTo(const RefusedThenCalibrationRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashRefusedThenCalibration : public KoraFlash,
                                        public testing::WithParamInterface<RefusedThenCalibrationRow> {};

TEST_P(KoraFlashRefusedThenCalibration, ErasesTheCalibrationBlockAlone) {
  auto flash = Attach(1, OldFirmware(KoraFile::TypeOne()));
  LoadFactoryBlocks(*flash, 1);
  const Blob product = flash->Peek(kCalibrationRevB + 0x400, 0x400);
  KoraFile file = KoraFile::TypeOne();
  file.productInfoAddr = GetParam().productInfoAddr;
  EXPECT_LT(GetParam().refused(camera_, WriteFile(file)), 0);
  EXPECT_EQ(ZkWriteIntrinsics(camera_, kWrittenIntrinsics), 0);
  EXPECT_EQ(flash->Peek(kCalibrationRevB, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
  EXPECT_EQ(flash->Peek(kCalibrationRevB + 0x400, 0x400), product) << "the product information was erased";
}

INSTANTIATE_TEST_SUITE_P(
    Files, KoraFlashRefusedThenCalibration,
    testing::Values(RefusedThenCalibrationRow{"UpgradeOfAnUnknownImageType", 0x40000,
                                              [](auto& camera, auto& path) {
                                                return static_cast<int>(ZkUpgradeSensorFW(camera, path, {}));
                                              }},
                    RefusedThenCalibrationRow{
                        "CalibrationFromAFileWithItsProductSectionAwayFromItsBlock", 0x3FE00,
                        [](auto& camera, auto& path) { return ZkWriteIntrinsicsFromBinary(camera, path); }}),
    [](const testing::TestParamInfo<RefusedThenCalibrationRow>& info) { return info.param.name; });

// A calibration write whose bootloader entry gives up on a held bus, before any erase: the flash is as it was and the
// module runs its application again.
TEST_F(KoraFlash, CalibrationWriteGivingUpAtTheEntryLeavesTheBootloader) {
  auto flash = Attach(1, OldFirmware(KoraFile::TypeOne()));
  LoadFactoryBlocks(*flash, 1);
  const Blob before = flash->Peek(0, flash->Size());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  ZK_MCU_TYPE type{};
  ASSERT_EQ(ZkGetMCUType(camera_, type), 0);
  auto entry = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults("ucb")->Add(
      testsupport::XuFault(12, Fault::Hang(entry), winsim::PropertyCall::Verb::kSet));
  std::future<int> write =
      std::async(std::launch::async, [&] { return ZkWriteIntrinsics(camera_, kWrittenIntrinsics); });
  ASSERT_TRUE(entry->WaitArrivals(1, std::chrono::seconds(30)));
  HeldModuleBus held("ucb", other, kOtherChip);
  entry->Open();
  EXPECT_EQ(write.get(), -1);
  EXPECT_EQ(held.Release(), 0);
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 0);
  EXPECT_TRUE(flash->Peek(0, flash->Size()) == before) << "the flash changed";
  EXPECT_EQ(Version(), "23.01.01.00");
  ZkClose(other);
}

// A second call through another handle while an upgrade of a type-1 module is held inside its progress callback: long
// operations, the bridge's switch and reset, and every request to the microcontroller or its bootloader are refused
// at once and send nothing; requests to other chips and the bridge's own queries answer. The upgrade then completes.
struct BesideRow {
  const char* name;
  std::function<int(const std::shared_ptr<ZkCamera>&, const TempDir&)> call;
  const char* line;  // the refusal's line; none: answered with 0
};

void PrintTo(const BesideRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashBeside : public KoraFlash, public testing::WithParamInterface<BesideRow> {};

TEST_P(KoraFlashBeside, AnUpgradeRefusesTheModuleToOthers) {
  const BesideRow& row = GetParam();
  auto flash = Attach(1, OldFirmware(KoraFile::TypeOne()));
  const std::string path = WriteFile(KoraFile::TypeOne());
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  HeldInProgress upgrade([&](std::function<void(int)> progress) { return ZkUpgradeSensorFW(camera_, path, progress); });
  ASSERT_TRUE(upgrade.held);
  winsim::ClearBridgeRequests("ucb");
  EXPECT_EQ(row.call(other, config_), row.line ? -1 : 0);
  EXPECT_EQ(winsim::BridgeRequests("ucb").empty(), row.line != nullptr);
  if (row.line) {
    EXPECT_TRUE(log_.Has(row.line)) << row.line;
  }
  EXPECT_EQ(upgrade.Release(), 0);
  ExpectFlashOf(*flash, KoraFile::TypeOne());
  EXPECT_EQ(Version(), "24.07.01.00");
  ZkClose(other);
}

constexpr const char* kAnotherOperation = "Module busy: another module operation is running on the device";
constexpr const char* kBridgeKept =
    "Module busy: a module operation is running on the device; the bridge is not switched or reset";
constexpr const char* kMicrocontroller =
    "Module busy: a module operation is programming I2C address 0x48 on the device";

int ReadOf(const std::shared_ptr<ZkCamera>& camera, uint8_t address) {
  uint8_t bytes[2] = {};
  return ZkGenericI2CRead(camera, address, 2, 0x3020, sizeof bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KoraFlashBeside,
    testing::Values(
        BesideRow{"SecondUpgrade",
                  [](auto& camera, auto& dir) {
                    KoraFile newer = KoraFile::TypeOne();
                    newer.seed = 5;
                    newer.Write(dir / "newer.bin");
                    return static_cast<int>(ZkUpgradeSensorFW(camera, dir / "newer.bin", {}));
                  },
                  kAnotherOperation},
        BesideRow{"WriteIntrinsics", [](auto& camera, auto&) { return ZkWriteIntrinsics(camera, kWrittenIntrinsics); },
                  kAnotherOperation},
        BesideRow{"EraseAll", [](auto& camera, auto&) { return ZkFlashEraseAllUnsecure(camera); }, kAnotherOperation},
        BesideRow{"MarginRun",
                  [](auto& camera, auto&) {
                    GMSLMarginResult result{};
                    return ZkGMSLMarginAlgo(camera, result, 1, {});
                  },
                  kAnotherOperation},
        BesideRow{"ProgramModeUpgrade",
                  [](auto& camera, auto& dir) {
                    const Blob image = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2});
                    dir.Write("bridge.img", std::string(image.begin(), image.end()));
                    return ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, dir / "bridge.img", {});
                  },
                  kAnotherOperation},
        BesideRow{"ProgramModeSwitch", [](auto& camera, auto&) { return ZkGotoUSBProgramMode(camera); }, kBridgeKept},
        BesideRow{"BridgeReset", [](auto& camera, auto&) { return ZkResetUVC(camera); }, kBridgeKept},
        BesideRow{"OSPProfileFlag",
                  [](auto& camera, auto&) { return ZkSetOSPProfileFlag(camera, ZK_OSP_PROFILE_FLAG{1}); },
                  kMicrocontroller},
        BesideRow{"ModuleVersion",
                  [](auto& camera, auto&) {
                    std::string version;
                    return ZkGetKORAFirmwareVersion(camera, version);
                  },
                  kMicrocontroller},
        BesideRow{"MicrocontrollerType",
                  [](auto& camera, auto&) {
                    ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
                    return ZkGetMCUType(camera, type);
                  },
                  kMicrocontroller},
        BesideRow{"CheckProduct",
                  [](auto& camera, auto&) {
                    std::string name;
                    std::string color;
                    return ZkCheckProduct(camera, name, color);
                  },
                  kMicrocontroller},
        BesideRow{"Intrinsics",
                  [](auto& camera, auto&) {
                    ZkIntrinsics intrinsics{};
                    return ZkGetIntrinsics(camera, intrinsics);
                  },
                  kMicrocontroller},
        BesideRow{"ImageControl",
                  [](auto& camera, auto&) {
                    int value = 0;
                    int autoFlag = 0;
                    return ZkGetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, value, autoFlag);
                  },
                  kMicrocontroller},
        BesideRow{"ReadOfTheMicrocontroller", [](auto& camera, auto&) { return ReadOf(camera, 0x48); },
                  kMicrocontroller},
        BesideRow{"ReadOfBootloaderB", [](auto& camera, auto&) { return ReadOf(camera, 0x10); },
                  "Module busy: a module operation is programming I2C address 0x10 on the device"},
        BesideRow{"ReadOfAnotherChip", [](auto& camera, auto&) { return ReadOf(camera, kOtherChip); }, nullptr},
        BesideRow{"BridgeVersion",
                  [](auto& camera, auto&) {
                    std::string version;
                    return ZkGetUSBFirmwareVersion(camera, version);
                  },
                  nullptr}),
    [](const testing::TestParamInfo<BesideRow>& info) { return info.param.name; });

// A second handle opened while the first holds the module: by an upgrade held in its progress, so that the open's flip
// read is refused; or by a read of another chip held at the device past the bus's wait, so that it gives up. The
// handle reads the flip at its first Flip use: its default is the module's flip, and its defaults keep it. A set whose
// read gives up behind another held read answers -1 and sets nothing, though the bus is free by then.
struct OpenedBesideRow {
  const char* name;
  bool upgrade;      // else the held read
  const char* line;  // what the open's flip read met
  bool heldSet = false;
};

void PrintTo(const OpenedBesideRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashOpenedBeside : public KoraFlash, public testing::WithParamInterface<OpenedBesideRow> {};

TEST_P(KoraFlashOpenedBeside, ReadsTheFlipAtItsFirstUse) {
  constexpr uint16_t kFlipRegister = 0x3162;
  const OpenedBesideRow& row = GetParam();
  Attach(1, OldFirmware(KoraFile::TypeOne()));
  Blob flipped = {0x00, 0x03};
  ASSERT_EQ(ZkGenericI2CWrite(camera_, testsupport::kMcuAddress, 2, kFlipRegister, 2, flipped.data()), 0);
  const std::string path = WriteFile(KoraFile::TypeOne());
  std::optional<HeldInProgress> upgrade;
  std::optional<HeldModuleBus> held;
  if (row.upgrade) {
    upgrade.emplace([&](std::function<void(int)> progress) { return ZkUpgradeSensorFW(camera_, path, progress); });
    ASSERT_TRUE(upgrade->held);
  } else {
    held.emplace("ucb", camera_, kOtherChip);
  }
  const std::shared_ptr<ZkCamera> opened = SecondHandle(camera_);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_EQ(upgrade ? upgrade->Release() : held->Release(), 0);
  if (row.heldSet) {
    held.emplace("ucb", camera_, kOtherChip);
    log_.OnLine("Module bus busy: another request has not returned within 1000 ms", [&] { held->Open(); });
    EXPECT_EQ(ZkSetISPImageProcessing(opened, ZK_ISP_IMAGE_PROPERTIES_FLIP, 0), -1);
    EXPECT_EQ(held->Release(), 0);
  }
  int min = 0;
  int max = 0;
  int step = 0;
  int flip = 0;
  EXPECT_EQ(ZkGetISPImageProcessingRange(opened, ZK_ISP_IMAGE_PROPERTIES_FLIP, min, max, step, flip), 0);
  EXPECT_EQ(flip, 3);
  EXPECT_EQ(ZkSetISPImageProcessingDefault(opened), 0);
  uint8_t word[2] = {};
  EXPECT_EQ(ZkGenericI2CRead(camera_, testsupport::kMcuAddress, 2, kFlipRegister, sizeof word, word), 0);
  EXPECT_EQ(Blob(word, word + 2), flipped);
  ZkClose(opened);
}

INSTANTIATE_TEST_SUITE_P(Holds, KoraFlashOpenedBeside,
                         testing::Values(OpenedBesideRow{"DuringAnUpgrade", true, kMicrocontroller},
                                         OpenedBesideRow{
                                             "BehindAHeldRead", false,
                                             "Module bus busy: another request has not returned within 1000 ms"},
                                         OpenedBesideRow{"ThenASetBehindAHeldRead", true, kMicrocontroller, true}),
                         [](const testing::TestParamInfo<OpenedBesideRow>& info) { return info.param.name; });

// A password file that gives no password: the default one opens the bootloader, after the case's line.
struct PasswordFileCase {
  const char* name;
  std::optional<std::string> text;  // none: no file
  ZK_LOG_LEVEL level;
};

class PasswordFile : public KoraFlash, public testing::WithParamInterface<PasswordFileCase> {};

TEST_P(PasswordFile, LeavesTheDefaultPasswordWithItsLine) {
  const PasswordFileCase& c = GetParam();
  if (c.text) config_.Write("ZkBSLMode.yaml", *c.text);
  Attach(0, OldFirmware(KoraFile()));
  ASSERT_EQ(Upgrade(WriteFile(KoraFile())), 0);
  const std::string message =
      c.text ? "Malformed bslPassword in " + (config_ / "ZkBSLMode.yaml") + ", the default password is used."
             : "No ZkBSLMode.yaml found, using the default password";
  const std::vector<LogLine> lines = log_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
    return line.level == c.level && LogCapture::EndsWith(line.text, message);
  })) << message;
  for (const LogLine& line : lines) {
    if (line.text.find("ZkBSLMode.yaml") == std::string::npos) continue;
    EXPECT_EQ(line.level, c.level) << line.text;
  }
}

// Two operations of the module's firmware object on one camera: the second, called while the first is held at its
// bootloader-mode byte, is refused at once; the first then completes. The row's two calls, and what the flash holds.
struct ConcurrentRow {
  const char* name;
  uint8_t type;
  std::function<int(std::shared_ptr<ZkCamera>, std::string)> first;
  std::function<int(std::shared_ptr<ZkCamera>, std::string)> second;
  bool upgraded;  // the flash holds the file's parts
  std::function<void(const ModuleFlash&, const KoraFile&)> check;
};

void PrintTo(const ConcurrentRow& row, std::ostream* out) { *out << row.name; }

class KoraFlashConcurrent : public KoraFlash, public testing::WithParamInterface<ConcurrentRow> {};

TEST_P(KoraFlashConcurrent, TheSecondOperationOfOneCameraIsRefusedWhileTheFirstRuns) {
  const ConcurrentRow& row = GetParam();
  const KoraFile file = row.type == 0 ? KoraFile() : KoraFile::TypeOne();
  auto flash = Attach(row.type, OldFirmware(file));
  const std::string path = WriteFile(file);
  auto entry = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults("ucb")->Add(
      testsupport::XuFault(12, Fault::Hang(entry), winsim::PropertyCall::Verb::kSet));
  std::future<int> first = std::async(std::launch::async, row.first, camera_, path);
  ASSERT_TRUE(entry->WaitArrivals(1, std::chrono::seconds(30)));
  EXPECT_EQ(row.second(camera_, path), -1);
  EXPECT_TRUE(log_.Has("Module busy: another module operation is running on the device"));
  entry->Open();
  EXPECT_EQ(first.get(), 0);
  if (row.upgraded) ExpectFlashOf(*flash, file);
  if (row.check) row.check(*flash, file);
}

int UpgradeCall(std::shared_ptr<ZkCamera> camera, std::string path) {
  return ZkUpgradeSensorFW(std::move(camera), std::move(path), {});
}
int ProductInfoCall(std::shared_ptr<ZkCamera> camera, std::string path) {
  return ZkFlashProductInfo(std::move(camera), std::move(path));
}
int CalibrationFromFileCall(std::shared_ptr<ZkCamera> camera, std::string path) {
  return ZkWriteIntrinsicsFromBinary(std::move(camera), std::move(path));
}
int CalibrationCall(std::shared_ptr<ZkCamera> camera, std::string) {
  return ZkWriteIntrinsics(std::move(camera), kWrittenIntrinsics);
}
int EraseAllCall(std::shared_ptr<ZkCamera> camera, std::string) { return ZkFlashEraseAllUnsecure(std::move(camera)); }

INSTANTIATE_TEST_SUITE_P(
    Pairs, KoraFlashConcurrent,
    testing::Values(ConcurrentRow{"TwoUpgrades", 0, UpgradeCall, UpgradeCall, true, nullptr},
                    ConcurrentRow{"UpgradeAndProductInformation", 0, UpgradeCall, ProductInfoCall, true, nullptr},
                    ConcurrentRow{"BothCalibrationWrites", 1, CalibrationCall, CalibrationFromFileCall, false,
                                  [](const ModuleFlash& flash, const KoraFile&) {
                                    EXPECT_EQ(flash.Peek(kCalibrationRevB, 4), (Blob{0x07, 0x80, 0x04, 0x38}));
                                  }},
                    ConcurrentRow{"TwoEraseAlls", 1, EraseAllCall, EraseAllCall, false,
                                  [](const ModuleFlash& flash, const KoraFile&) {
                                    EXPECT_EQ(flash.Peek(0, 0x40000), Blob(0x40000, 0xFF));
                                  }}),
    [](const testing::TestParamInfo<ConcurrentRow>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Files, PasswordFile,
                         testing::Values(PasswordFileCase{"Absent", std::nullopt, ZK_LOG_LEVEL_INFO},
                                         PasswordFileCase{"NotHexadecimal", "bslPassword: 12345\n", ZK_LOG_LEVEL_ERROR},
                                         PasswordFileCase{"DeeplyNested", std::string(100000, '['),
                                                          ZK_LOG_LEVEL_ERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
