// The microcontroller modules through the exports against the simulated module: the product check (board kinds, the
// IMU probe, the identification poll and its time-out) and the firmware file's refusals before the flashing.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/KoraFirmwareFile.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/TwoHandles.h"
#include "support/LogCapture.h"
#include "support/ModuleCameraTest.h"

namespace {

using testsupport::kMcuAddress;
using winsim::Blob;

class KORAModule : public ModuleCameraTest {
 protected:
  KORAModule() : ModuleCameraTest("[UCB]\nproducts = SimCam UB\n") {}
  void SetUp() override {
    ModuleCameraTest::SetUp();
    // Raised after the base set-up because the board lines the tests look for are debug lines of
    // the check.
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  }

  // Builds the simulated camera "ucb" and sets its module identity: sensor chip and customer IDs,
  // board ID, microcontroller kind, and an IMU ID. nullopt leaves no IMU to probe.
  static winsim::SimCamera Module(uint16_t chip, uint16_t customer, uint8_t board, uint8_t mcuKind,
                                  std::optional<uint8_t> imu) {
    winsim::SimCamera camera = testsupport::UcbModuleCamera("ucb", {24, 7, 3, 1}, {});
    testsupport::SetKoraModule(camera, chip, customer, board, mcuKind, imu);
    return camera;
  }

  // Members are built after the base class, so config_ already exists when its path is read here.
  WorkingDirectory cwd_{config_.Path()};
  LogCapture log_;
};

// One module identity and what the check must report. The rows show the following outcomes. Board
// 0x07 gives KORA even with IMU ID 0x22 present. Board 0x01 gives KORC only with IMU ID 0x22, and
// KORA with no IMU or with 0x6B. The probe also runs for microcontroller kind 5, and an unknown
// chip fails with -1.
struct Board {
  const char* name;
  uint16_t chip;
  uint16_t customer;
  uint8_t board;
  uint8_t mcuKind;
  std::optional<uint8_t> imu;
  int result;
  std::string productName;
  std::string colorType;
  std::string line;  // a debug line of the check
};

class KORABoard : public KORAModule, public testing::WithParamInterface<Board> {};

TEST_P(KORABoard, NamesTheModule) {
  const Board& row = GetParam();
  OpenCamera(Module(row.chip, row.customer, row.board, row.mcuKind, row.imu));
  // Preset so a failed check that writes nothing leaves a value the row can compare against.
  std::string productName = "untouched", colorType = "untouched";
  EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), row.result);
  EXPECT_EQ(productName, row.productName);
  EXPECT_EQ(colorType, row.colorType);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
}

INSTANTIATE_TEST_SUITE_P(Boards, KORABoard,
                         testing::Values(Board{"KORA_T", 0x0A56, 0x0432, 0x07, 0, 0x22, 0, "KORA-AR0234", "M",
                                               "The board is KORA_T (ID: 0x07)"},
                                         Board{"KORA_NWithoutImu", 0x0153, 0x0412, 0x01, 1, std::nullopt, 0,
                                               "KORA-AR1335", "C", "IMU doesn't exist, the board is KORA_N (ID: 0x00)"},
                                         Board{"KORA_NWithAnotherImu", 0x0A56, 0x0432, 0x01, 1, 0x6B, 0, "KORA-AR0234",
                                               "M", "IMU doesn't exist, the board is KORA_N (ID: 0x6b)"},
                                         Board{"KORC", 0x0A56, 0x0432, 0x01, 1, 0x22, 0, "KORC-AR0234", "M",
                                               "IMU exists, the board is KORC_N (ID: 0x22)"},
                                         Board{"OtherMcuKindProbesToo", 0x0653, 0x0777, 0x01, 5, 0x22, 0, "KORC-AR2020",
                                               "C", "IMU chip ID: 0x22"},
                                         Board{"UnknownChip", 0x1234, 0x0432, 0x01, 1, 0x22, -1, "untouched",
                                               "untouched", "Unknown sensor chip"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads of the identification status in the bridge's log.
std::size_t StatusReads(const std::vector<Blob>& frames) {
  // Counts frames that open with this six-byte status read; each match adds one, as true converts
  // to 1.
  const Blob read = {0x91, 0x02, 0x30, 0x06, 0x00, 0x02};
  std::size_t count = 0;
  for (const Blob& frame : frames) count += std::equal(read.begin(), read.end(), frame.begin());
  return count;
}

TEST_F(KORAModule, IdentificationDoneOnTheLastRead) {
  winsim::SimCamera camera = Module(0x0A56, 0x0432, 0x07, 0, std::nullopt);
  // 18 busy answers make the 19th status read the first to report done. 19 is also the count at
  // which the time-out cases give up, so a done answer on the last try is still accepted.
  camera.extensionUnit->i2cDevices[0].microcontroller->sensorIdDoneAfterReads = 18;
  OpenCamera(camera);
  std::string productName, colorType;
  EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), 0);
  EXPECT_EQ(productName, "KORA-AR0234");
  const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
  ASSERT_FALSE(frames.empty());
  // The first tunnel frame is not a status read, and its first eight bytes are fixed.
  EXPECT_EQ(Blob(frames[0].begin(), frames[0].begin() + 8), (Blob{0x90, 0x02, 0x30, 0x06, 0x00, 0x02, 0x00, 0x01}));
  EXPECT_EQ(StatusReads(frames), 19u);
}

// A check behind another handle's read that holds the module bus ends at its first transfer that gave up: the module
// is not blamed for the silence, and once the bus is free the check names the module.
TEST_F(KORAModule, CheckBehindAHeldBusEndsAtItsFirstGiveUp) {
  OpenCamera(Module(0x0A56, 0x0432, 0x01, 1, 0x22));
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::string productName = "untouched", colorType = "untouched";
  {
    // The other handle holds the module bus for this scope, and its read must return 0 when
    // released before the scope ends.
    HeldModuleBus held("ucb", other);
    EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), -1);
    EXPECT_EQ(held.Release(), 0);
  }
  EXPECT_EQ(productName, "untouched");
  EXPECT_TRUE(log_.Has("Module bus busy: another request has not returned within 1000 ms"));
  EXPECT_FALSE(log_.Has("Check SID status fail, error = 0x0001"));
  // Once the hold ends, the same handle checks again and now identifies the module.
  EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), 0);
  EXPECT_EQ(productName, "KORC-AR0234");
  ZkClose(other);
}

// busyReads goes to sensorIdDoneAfterReads, where nullopt is the never-done case; silent makes the
// module give no answer.
struct Timeout {
  const char* name;
  std::optional<uint32_t> busyReads;
  bool silent;
  const char* line;
};

class KORATimeout : public KORAModule, public testing::WithParamInterface<Timeout> {};

// Busy for all 19 reads, never done, or silent: each variant returns -1 after exactly 19 status
// reads, with the same failure line and both names untouched.
TEST_P(KORATimeout, EndsAfterNineteenStatusReads) {
  winsim::SimCamera camera = Module(0x0A56, 0x0432, 0x07, 0, std::nullopt);
  camera.extensionUnit->i2cDevices[0].microcontroller->sensorIdDoneAfterReads = GetParam().busyReads;
  camera.extensionUnit->i2cDevices[0].microcontroller->silent = GetParam().silent;
  OpenCamera(camera);
  std::string productName = "untouched", colorType = "untouched";
  EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), -1);
  EXPECT_EQ(productName, "untouched");
  EXPECT_EQ(StatusReads(testsupport::TunnelFrames("ucb")), 19u);
  EXPECT_TRUE(log_.Has(GetParam().line)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Modules, KORATimeout,
                         testing::Values(Timeout{"Busy", 19, false, "Check SID status fail, error = 0x0001"},
                                         Timeout{"NeverDone", std::nullopt, false,
                                                 "Check SID status fail, error = 0x0001"},
                                         Timeout{"Silent", 0, true, "Check SID status fail, error = 0x0001"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The type-0 file of the recipes: version 24.7.1.0, control part 0x300 bytes for 0x0000, boot data 0x200 bytes for
// 0x8000 opening with a version-3 header, product information 0x400 bytes for 0x1FC00 and calibration 0x400 for
// 0x1F800.
winsim::SimKoraFirmwareFile TypeZero() {
  // The boot data opens with the version-3 header bytes and is padded with 0xB0 up to 0x200. Each
  // other part is filled with a single byte value.
  winsim::SimKoraFirmwareFile file;
  file.version = {24, 7, 1, 0};
  file.controlAddr = 0x0000;
  file.control = Blob(0x300, 0xC3);
  file.bootdataAddr = 0x8000;
  file.bootdata = winsim::BootHeaderBytes(testsupport::HeaderV3());
  file.bootdata.resize(0x200, 0xB0);
  file.productInfo = {0x1FC00, Blob(0x400, 0x50), std::nullopt};
  file.calibration = {0x1F800, Blob(0x400, 0xCA), std::nullopt};
  return file;
}

// The recipes' type-1 file: a control part of 0x900 bytes with a gap at 0x400-0x7FF, boot data for 0x10000, the
// sections at 0x3FC00 and 0x3F800.
winsim::SimKoraFirmwareFile TypeOne() {
  // Starts from TypeZero, so the version, boot data and section sizes are shared. Only the control
  // size, the 0xFF-filled gap, and the addresses differ.
  winsim::SimKoraFirmwareFile file = TypeZero();
  file.control = Blob(0x900, 0xC3);
  std::fill(file.control.begin() + 0x400, file.control.begin() + 0x800, 0xFF);
  file.bootdataAddr = 0x10000;
  file.productInfo->addr = 0x3FC00;
  file.calibration->addr = 0x3F800;
  return file;
}

// 20 + 768 + 512 = 1300. Cutting at 1307 leaves only 7 bytes where the product section starts,
// 1299 ends inside the parts, and 19 is one byte short of the first 20.
constexpr std::size_t kParts = 20 + 0x300 + 0x200;  // where the type-0 file's sections begin

// Refused rows expect -2 and no bridge request at all. The others only expect a result other than
// -2, so they may still fail later at the module.
struct FileCase {
  const char* name;
  std::function<Blob()> bytes;  // none: no file
  bool refused;                 // -2 before any module request
  std::string line;             // a line the loader or the refusal logs
};

// Serializes the file and truncates the bytes to size.
Blob Cut(const winsim::SimKoraFirmwareFile& file, std::size_t size) {
  Blob bytes = winsim::KoraFirmwareFileBytes(file);
  bytes.resize(size);
  return bytes;
}

// TypeZero with its product section moved to addr, and without the calibration section when
// calibration is false.
winsim::SimKoraFirmwareFile WithProduct(uint32_t addr, bool calibration) {
  winsim::SimKoraFirmwareFile file = TypeZero();
  file.productInfo->addr = addr;
  if (!calibration) file.calibration.reset();
  return file;
}

class KORAFile : public KORAModule, public testing::WithParamInterface<FileCase> {};

// Product addresses 0x1FC00, 0x3FC00 and 0 all load, with 0 logged as 0x0000, while 0x2FC00 is
// refused as an unknown type. A file too short for its product section still loads, reporting
// address and length 0.
TEST_P(KORAFile, LoadsOrRefusesBeforeTheModule) {
  const FileCase& row = GetParam();
  OpenCamera(Module(0x0A56, 0x0432, 0x07, 0, std::nullopt));
  // Without bytes the path stays at a file that is never written, which is the Missing row.
  std::string path = config_ / "missing.bin";
  if (row.bytes) {
    const Blob bytes = row.bytes();
    path = config_.Write("module.bin", std::string(bytes.begin(), bytes.end()));
  }
  // The progress callback ignores its argument; only the result and the log are checked.
  const int result = ZkUpgradeSensorFW(camera_, path, [](int) {});
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  if (row.refused) {
    EXPECT_EQ(result, -2);
    // The refusal must come before any request reaches the module bridge.
    EXPECT_TRUE(winsim::BridgeRequests("ucb").empty());
  } else {
    EXPECT_NE(result, -2);
    EXPECT_FALSE(log_.Has("Failed to detect firmware type from image."));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KORAFile,
    testing::Values(FileCase{"TypeZero", [] { return winsim::KoraFirmwareFileBytes(TypeZero()); }, false,
                             "Product address: 0x1fc00, Product length: 0x0400"},
                    FileCase{"TypeOne", [] { return winsim::KoraFirmwareFileBytes(TypeOne()); }, false,
                             "Product address: 0x3fc00, Product length: 0x0400"},
                    FileCase{"NoRoomForTheProductSection", [] { return Cut(TypeZero(), kParts + 7); }, false,
                             "Product address: 0x0000, Product length: 0x0000"},
                    FileCase{"ProductWithoutCalibration",
                             [] { return winsim::KoraFirmwareFileBytes(WithProduct(0x1FC00, false)); }, false,
                             "Product address: 0x1fc00, Product length: 0x0400"},
                    FileCase{"ProductStoredZero", [] { return winsim::KoraFirmwareFileBytes(WithProduct(0, true)); },
                             false, "Product address: 0x0000, Product length: 0x0400"},
                    FileCase{"UnknownProductAddress",
                             [] { return winsim::KoraFirmwareFileBytes(WithProduct(0x2FC00, true)); }, true,
                             "Failed to detect firmware type from image."},
                    FileCase{"ShorterThanItsHead", [] { return Cut(TypeZero(), 19); }, true,
                             "Failed to detect firmware type from image."},
                    FileCase{"Missing", nullptr, true, "Failed to detect firmware type from image."},
                    FileCase{"PartsPastTheEnd", [] { return Cut(TypeZero(), kParts - 1); }, true,
                             "Firmware file is shorter than its sections."},
                    FileCase{"HugeStatedLengths",
                             [] {
                               winsim::SimKoraFirmwareFile file = TypeZero();
                               // Stated lengths far beyond the file's size must be refused with
                               // the same message as a truncated file.
                               file.controlLen = 0xFFFFFFFF;
                               file.bootdataLen = 0xFFFFFFFF;
                               return winsim::KoraFirmwareFileBytes(file);
                             },
                             true, "Firmware file is shorter than its sections."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
