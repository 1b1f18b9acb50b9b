// The sensor-module firmware exports against simulated module cameras: forwarding to the UCB module, the UCA
// family's silent defaults, the product check's opening line and the refused I2C upgrade; and every export that
// reads a file given a folder, a missing path, an empty file or a FIFO without a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/Fx20Chip.h>
#include <winsim/Fx3Chip.h>
#include <winsim/ModuleBridge.h>
#include <winsim/UsbBus.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/ModuleCameraTest.h"

namespace {

class CameraFirmwareExports : public ModuleCameraTest {};

TEST_F(CameraFirmwareExports, UcbAnswersTheMicrocontrollerQueries) {
  const winsim::Blob header = winsim::BootHeaderBytes(testsupport::HeaderV3());
  for (const auto& [typeByte, expected] :
       {std::pair{uint8_t{0}, ZK_MCU_TYPE_REV_A}, {uint8_t{1}, ZK_MCU_TYPE_REV_B}, {uint8_t{7}, ZK_MCU_TYPE_UNKNOWN}}) {
    OpenCamera(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, header, {25, 1, 2, 3}, typeByte));
    ZK_MCU_TYPE type = static_cast<ZK_MCU_TYPE>(-5);
    EXPECT_EQ(ZkGetMCUType(camera_, type), 0);
    EXPECT_EQ(type, expected);
    std::string version;
    EXPECT_EQ(ZkGetKORAFirmwareVersion(camera_, version), 0);
    EXPECT_EQ(version, "25.01.02.03");
    TearDown();
  }
}

TEST_F(CameraFirmwareExports, UcaAnswersTheMicrocontrollerOperationsSilentlyWithoutTouchingOutputs) {
  OpenCamera(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3())));
  LogCapture log;
  ZK_MCU_TYPE type = ZK_MCU_TYPE_REV_B;
  std::string version = "untouched";
  EXPECT_EQ(ZkGetMCUType(camera_, type), -1);
  EXPECT_EQ(ZkGetKORAFirmwareVersion(camera_, version), -1);
  EXPECT_EQ(ZkFlashProductInfo(camera_, "product.bin"), -1);
  EXPECT_EQ(ZkFlashEraseAllUnsecure(camera_), -1);
  EXPECT_EQ(type, ZK_MCU_TYPE_REV_B);
  EXPECT_EQ(version, "untouched");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CameraFirmwareExports, CheckProductOpensWithItsInfoLine) {
  OpenCamera(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3())));
  LogCapture log;
  std::string name, color;
  ZkCheckProduct(camera_, name, color);
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_INFO);
  EXPECT_NE(lines[0].text.find("[ZkCheckProduct]["), std::string::npos) << lines[0].text;
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "] Start check produce name and color type")) << lines[0].text;
}

// The two exports whose camera operations log on their own refuse other cameras through the guard alone.
TEST_F(CameraFirmwareExports, GuardsRefuseOtherCamerasByName) {
  winsim::World::Get().Attach(testsupport::StreamingCamera({}, {}, "Web"));
  const std::shared_ptr<ZkCamera> webcam = ZkInitialCameraDevice(0);
  const std::pair<const char*, std::function<int(std::shared_ptr<ZkCamera>)>> calls[] = {
      {"ZkCheckProduct",
       [](auto c) {
         std::string name, color;
         return ZkCheckProduct(c, name, color);
       }},
      {"ZkUpgradeSensorFW", [](auto c) { return static_cast<int>(ZkUpgradeSensorFW(c, "module.bin", [](int) {})); }}};
  for (const auto& [name, call] : calls) {
    LogCapture log;
    EXPECT_EQ(call(webcam), -1);
    EXPECT_EQ(call(nullptr), -1);
    ASSERT_EQ(log.Lines().size(), 2u) << name;
    EXPECT_TRUE(log.Has(std::string("SimCam Web: Cannot Support this Function: ") + name));
    EXPECT_TRUE(log.Has(std::string(name) + ": Invalid Camera Pointer"));
  }
}

TEST_F(CameraFirmwareExports, UpgradeByI2CIsRefusedAndReleasesTheCallable) {
  LogCapture log;
  const auto token = std::make_shared<int>(0);
  std::function<void(int)> progress = [token](int) { ++*token; };
  EXPECT_EQ(ZkUpgradeSensorFWByI2C(1, "/dev/video0", "module.bin", std::move(progress), "KORA-SIM", 0),
            ZK_UPGRADE_FAILED);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, ZK_LOG_LEVEL_ERROR);
  EXPECT_NE(log.Lines()[0].text.find("[ZkUpgradeSensorFWByI2C]["), std::string::npos);
  EXPECT_TRUE(log.Has("] Unsupported platform"));
}

// An export that reads the file at a path, and its results for a path it cannot read and for an empty file.
struct FileExportCase {
  const char* name;
  std::function<int(const std::string& path)> call;
  int unreadable;
  int empty;
  std::function<bool()> untouched = {};  // when set: whether the devices the export writes received nothing
};

class FileExport : public ModuleCameraTest, public testing::WithParamInterface<FileExportCase> {
 protected:
  // A line per input: the export's result and whether it logged an error line, or how it failed to answer. The
  // module cameras and the FX3 boot loader the calls need are attached afresh for each input.
  std::string Outcomes() {
    std::filesystem::create_directory(config_ / "folder");
    mkfifo((config_ / "fifo").c_str(), 0600);
    const std::pair<const char*, std::string> inputs[] = {{"folder", config_ / "folder"},
                                                          {"missing", config_ / "missing.bin"},
                                                          {"FIFO", config_ / "fifo"},
                                                          {"empty", config_.Write("empty.bin", "")}};
    std::string outcomes;
    for (const auto& [kind, path] : inputs) {
      winsim::World::Get().Clear();
      winsim::AttachFx3(winsim::Fx3Chip("boot", winsim::Fx3Role::kBootLoader, 7));
      LogCapture log;
      std::string result = CallWithin(path);
      if (GetParam().untouched && !GetParam().untouched()) result += " after a device heard of it";
      const std::vector<LogLine> lines = log.Lines();
      const bool logged =
          std::any_of(lines.begin(), lines.end(), [](const LogLine& line) { return line.level == ZK_LOG_LEVEL_ERROR; });
      outcomes += Outcome(kind, result, logged);
    }
    return outcomes;
  }

  static std::string Outcome(const char* kind, const std::string& result, bool logged) {
    return std::string(kind) + ": " + result + (logged ? " with an error line\n" : " without an error line\n");
  }

 private:
  // The export's result on `path` within a generous bound. A call blocked in opening the FIFO is let go by a writer,
  // so that it is reported rather than the program held.
  std::string CallWithin(const std::string& path) {
    auto done = std::async(std::launch::async, GetParam().call, path);
    const bool inTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int writer = open((config_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    try {
      const int result = done.get();
      return inTime ? std::to_string(result) : "no answer in time";
    } catch (const std::exception& error) {
      return std::string("an exception (") + error.what() + ")";
    }
  }
};

// In a process of its own per export: a reader that opens a folder may throw out of the export or ask for 2^63 bytes,
// which the sanitizers end the process for.
TEST_P(FileExport, RefusesWhatIsNoReadableFileWithALine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto outcome = [](const char* kind, int result) { return Outcome(kind, std::to_string(result), true); };
  const int unreadable = GetParam().unreadable;
  const std::string expected = outcome("folder", unreadable) + outcome("missing", unreadable) +
                               outcome("FIFO", unreadable) + outcome("empty", GetParam().empty);
  EXPECT_EXIT(
      {
        std::fputs(Outcomes().c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), expected);
}

// `description` attached as the world's only camera and opened, its bridge's log cleared; the caller holds the only
// reference.
std::shared_ptr<ZkCamera> Opened(const winsim::SimCamera& description) {
  winsim::World::Get().Attach(description);
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  EXPECT_EQ(ZkOpen(camera), 0);
  winsim::ClearBridgeRequests(description.id);
  return camera;
}

std::shared_ptr<ZkCamera> Uca() {
  winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
  camera.interfaceInstance = "6&UCA&0&0000";  // upper case, as the platform's: the location path is found by it
  camera.usb.port = 3;
  camera.locationPath = testsupport::LocationPathOf(camera.usb);
  return Opened(camera);
}

std::shared_ptr<ZkCamera> Ucb() {
  return Opened(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3())));
}

// Whether camera `id`'s bridge was asked for no write since it was opened: every SET_CUR it received is a tunnel
// frame that reads (its address byte's bit 0 set).
bool NothingWritten(const std::string& id) {
  const std::vector<winsim::BridgeRequest> requests = winsim::BridgeRequests(id);
  return std::all_of(requests.begin(), requests.end(), [](const winsim::BridgeRequest& request) {
    return request.request != 0x01 || (request.selector == 6 && !request.bytes.empty() && (request.bytes[0] & 1) != 0);
  });
}

// Whether the UCA camera is still a camera, not switched to program mode, and its bridge was asked for no write.
bool UcaUntouched() {
  return winsim::World::Get().Device("uca") && winsim::BridgeStateOf("uca").programModeRequests == 0 &&
         NothingWritten("uca");
}

template <class Header>
int HeaderFromFile(int (*read)(std::string, std::unique_ptr<Header>&), const std::string& path) {
  std::unique_ptr<Header> header;
  return read(path, header);
}

constexpr int kInvalidFile = 6;  // the FX3 download's status for an empty file

INSTANTIATE_TEST_SUITE_P(
    Exports, FileExport,
    testing::Values(
        FileExportCase{"HeaderV2FromFile",
                       [](const std::string& p) { return HeaderFromFile(&ZkGetBootdataHeaderV2FromFile, p); }, -1, -1},
        FileExportCase{"HeaderV3FromFile",
                       [](const std::string& p) { return HeaderFromFile(&ZkGetBootdataHeaderV3FromFile, p); }, -1, -1},
        FileExportCase{"UpgradeSensorFWOnUca",
                       [](const std::string& p) { return static_cast<int>(ZkUpgradeSensorFW(Uca(), p, [](int) {})); },
                       ZK_UPGRADE_FILE_ERROR, ZK_UPGRADE_FILE_ERROR},
        FileExportCase{"UpgradeSensorFWOnUcb",
                       [](const std::string& p) { return static_cast<int>(ZkUpgradeSensorFW(Ucb(), p, [](int) {})); },
                       ZK_UPGRADE_FILE_ERROR, ZK_UPGRADE_FILE_ERROR},
        FileExportCase{"FlashProductInfo", [](const std::string& p) { return ZkFlashProductInfo(Ucb(), p); }, -1, -1},
        FileExportCase{"WriteIntrinsicsFromBinary",
                       [](const std::string& p) { return ZkWriteIntrinsicsFromBinary(Ucb(), p); }, -1, -1},
        FileExportCase{"DecodeSensorConfig", [](const std::string& p) { return ZkDecodeSensorConfig(p, p + ".json"); },
                       -1, -1},
        FileExportCase{"UpgradeUSBFirmware",
                       [](const std::string& p) { return ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, p, {}); }, -1,
                       kInvalidFile},
        FileExportCase{"UpgradeUSBFirmwareWithProgramMode",
                       [](const std::string& p) {
                         return ZkUpgradeUSBFirmwareWithProgramMode(Uca(), ZK_FX3_FW_TARGET_RAM, p, {});
                       },
                       -1, kInvalidFile, UcaUntouched},
        FileExportCase{"UpgradeUSBFirmwareWithProgramModeToI2C",
                       [](const std::string& p) {
                         return ZkUpgradeUSBFirmwareWithProgramMode(Uca(), ZK_FX3_FW_TARGET_I2C, p, {});
                       },
                       -1, -1, UcaUntouched},
        FileExportCase{"UpgradeFX3FW", [](const std::string& p) { return ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, p, {}); },
                       -1, kInvalidFile},
        FileExportCase{"UpgradeFX3FWByIndex",
                       [](const std::string& p) { return ZkUpgradeFX3FWByIndex(0, ZK_FX3_FW_TARGET_RAM, p, {}); }, -1,
                       kInvalidFile},
        FileExportCase{"UpgradeFX20FW", [](const std::string& p) { return ZkUpgradeFX20FW(p, {}); }, -1, -1},
        FileExportCase{"LoadRouteYaml", [](const std::string& p) { return ZkLoadRouteYaml(p) ? 0 : -1; }, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// An export with a bound on its file: a file one byte above it is refused from its size with a line naming both,
// before any device hears of it; one at the bound, where that is cheap, gets the result its content gives.
struct BoundCase {
  const char* name;
  std::function<int(const std::string& path)> call;
  uint64_t bound;
  int refused;
  std::optional<int> atBound;       // the result for a file of `bound` zero bytes; none: not tried
  std::function<bool()> untouched;  // whether the devices the export writes received nothing
  bool untouchedAtBound = false;    // whether they receive nothing from the file at the bound either
};

class OversizedFile : public ModuleCameraTest, public testing::WithParamInterface<BoundCase> {
 protected:
  // The export's result on a sparse file of `size` zero bytes, in a world of a fresh FX3 boot loader alone.
  int CallOnFileOf(uint64_t size) {
    winsim::World::Get().Clear();
    winsim::AttachFx3(winsim::Fx3Chip("boot", winsim::Fx3Role::kBootLoader, 7));
    const std::string path = config_ / ("zeros-" + std::to_string(size) + ".bin");
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    return GetParam().call(path);
  }
};

TEST_P(OversizedFile, IsRefusedFromItsSizeBeforeAnyDeviceHearsOfIt) {
  const BoundCase& row = GetParam();
  const std::string sizeLine = "Invalid firmware file size: " + std::to_string(row.bound + 1) +
                               " bytes, above the bound of " + std::to_string(row.bound) + " bytes.";
  {
    LogCapture log;
    EXPECT_EQ(CallOnFileOf(row.bound + 1), row.refused);
    EXPECT_TRUE(log.Has(sizeLine)) << sizeLine;
    EXPECT_TRUE(row.untouched());
  }
  if (!row.atBound) return;
  LogCapture log;
  EXPECT_EQ(CallOnFileOf(row.bound), *row.atBound);
  EXPECT_TRUE(!row.untouchedAtBound || row.untouched());
  const std::vector<LogLine> lines = log.Lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const LogLine& line) { return line.text.find("above the bound") != std::string::npos; }));
}

bool BootLoaderUntouched() { return winsim::BusRequests("boot").empty(); }

constexpr uint64_t kEepromBound = testsupport::kEepromSize;
constexpr uint64_t kKoraFileBound = 0x40000 + 36;  // the larger microcontroller's flash, the file's heads
constexpr uint64_t kFx3Bound = 32ull << 20;
constexpr uint64_t kFx20Bound = 136ull << 20;
constexpr int kInvalidSignature = 3;  // the FX3 RAM download's status for an image without "CY"

INSTANTIATE_TEST_SUITE_P(
    Exports, OversizedFile,
    testing::Values(
        BoundCase{"UpgradeSensorFWOnUca",
                  [](const std::string& p) { return static_cast<int>(ZkUpgradeSensorFW(Uca(), p, [](int) {})); },
                  kEepromBound, ZK_UPGRADE_FILE_ERROR, ZK_UPGRADE_FILE_ERROR, [] { return NothingWritten("uca"); }},
        BoundCase{"UpgradeSensorFWOnUcb",
                  [](const std::string& p) { return static_cast<int>(ZkUpgradeSensorFW(Ucb(), p, [](int) {})); },
                  kKoraFileBound, ZK_UPGRADE_FILE_ERROR, ZK_UPGRADE_FILE_ERROR, [] { return NothingWritten("ucb"); }},
        BoundCase{"FlashProductInfo", [](const std::string& p) { return ZkFlashProductInfo(Ucb(), p); }, kKoraFileBound,
                  -1, -1, [] { return NothingWritten("ucb"); }},
        BoundCase{"WriteIntrinsicsFromBinary",
                  [](const std::string& p) { return ZkWriteIntrinsicsFromBinary(Ucb(), p); }, kKoraFileBound, -1, -1,
                  [] { return NothingWritten("ucb"); }},
        BoundCase{"UpgradeUSBFirmware",
                  [](const std::string& p) { return ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, p, {}); }, kFx3Bound, -1,
                  kInvalidSignature, BootLoaderUntouched},
        BoundCase{"UpgradeUSBFirmwareWithProgramMode",
                  [](const std::string& p) {
                    return ZkUpgradeUSBFirmwareWithProgramMode(Uca(), ZK_FX3_FW_TARGET_RAM, p, {});
                  },
                  kFx3Bound, -1, kInvalidSignature, UcaUntouched, true},
        BoundCase{"UpgradeFX3FW", [](const std::string& p) { return ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, p, {}); },
                  kFx3Bound, -1, kInvalidSignature, BootLoaderUntouched},
        BoundCase{"UpgradeFX3FWByIndex",
                  [](const std::string& p) { return ZkUpgradeFX3FWByIndex(0, ZK_FX3_FW_TARGET_RAM, p, {}); }, kFx3Bound,
                  -1, kInvalidSignature, BootLoaderUntouched},
        BoundCase{"UpgradeFX20FW",
                  [](const std::string& p) {
                    winsim::AttachFx20(winsim::Fx20Chip("fx20"));
                    return ZkUpgradeFX20FW(p, {});
                  },
                  kFx20Bound, -1, std::nullopt, [] { return winsim::BusRequests("fx20").empty(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
