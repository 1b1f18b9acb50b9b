// Upgrades through the channel against the simulated bridges and modules: their progress and completion events and
// debugger lines, operations of one device in turn, an engine shut down mid-upgrade, and threads that cannot start.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <unistd.h>

#include <testsupport/KoraModules.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/DebugOutput.h>
#include <winsim/Fx3Chip.h>
#include <winsim/Fx3Image.h>
#include <winsim/ModuleBridge.h>
#include <winsim/UsbBus.h>

#include "ChannelFixture.h"
#include "ThreadStartFault.h"

namespace channeltest {
namespace {

using winsim::Blob;

constexpr std::chrono::milliseconds kQuiet{200};  // how long something that must not happen is waited for
constexpr std::chrono::minutes kUpgradeLimit{2};  // only guards against a hang

// What the application and the debugger see of one kind of operation.
struct Operation {
  std::string family;    // its progress, complete and error types are family + "_progress", ...
  std::string function;  // the SDK function the debugger lines name
  std::string prefix;    // of its debugger progress lines
};
const Operation kFx3{"fx3_upgrade", "ZkUpgradeUSBFirmware", "[ZELKORSDK] FX3 upgrade progress: "};
const Operation kProgramMode{"usb_upgrade_with_program_mode", "ZkUpgradeUSBFirmwareWithProgramMode",
                             "[ZELKORSDK] USB upgrade with program mode progress: "};
const Operation kSensor{"sensor_upgrade", "ZkUpgradeSensorFW", "[ZELKORSDK] Sensor upgrade progress: "};

const flutter::EncodableMap& MapOf(const EncodableValue& value) { return std::get<flutter::EncodableMap>(value); }
std::string TypeOf(const EncodableValue& arguments) {
  return std::get<std::string>(MapOf(arguments).at(EncodableValue("type")));
}

EncodableValue Complete(const Operation& operation, int id, int result) {
  return dart::Map({{dart::String("type"), dart::String(operation.family + "_complete")},
                    {dart::String("handleId"), dart::Int(id)},
                    {dart::String("result"), dart::Int(result)}});
}

// The debugger lines of a run that reported `progress` and ended with `result`.
std::string DebugLines(const Operation& operation, const std::vector<int>& progress, int result) {
  std::string lines = "[ZELKORSDK] Starting " + operation.function + " in thread...\n";
  for (int value : progress) lines += operation.prefix + std::to_string(value) + "%\n";
  return lines + "[ZELKORSDK] " + operation.function + " completed with result: " + std::to_string(result) + "\n";
}

// A version-2 boot-data image: its first byte 2, then `fill`.
Blob ModuleImage(std::size_t size, uint8_t fill) {
  Blob image(size, fill);
  image[0] = 2;
  return image;
}

// The RAM image of a bridge without a role record: once it has run, the boot loader is back.
Blob RamImage() {
  winsim::Fx3Section section{0x40003000, Blob(2400)};
  for (std::size_t i = 0; i < section.data.size(); ++i) section.data[i] = static_cast<uint8_t>(i * 7);
  return winsim::Fx3BootImage({0x1C, 0xB0, {section}, 0x40003000, {}});
}

// Sends no event for `kQuiet` from now.
bool StaysQuiet(winsim::HostApp& app) {
  const std::size_t before = app.Events().size();
  std::this_thread::sleep_for(kQuiet);
  return app.Events().size() == before;
}

class LongOperations : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    // The process id keeps runs of other builds on the machine out of this folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("zk-operations-" + std::to_string(getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    Channel::TearDown();
    std::filesystem::remove_all(folder_);
  }

  std::string Write(const char* name, const Blob& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // A UCA camera whose boot-data EEPROM holds 0x5A bytes, opened; its bridge's log cleared.
  int OpenUca(int port = 1) {
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
    testsupport::SetKorbEeprom(camera, Blob(testsupport::kEepromSize, 0x5A));
    camera.interfaceInstance = "6&UCA&0&0000";  // instance identifiers are upper case
    camera.usb.port = port;
    camera.locationPath = testsupport::LocationPathOf(camera.usb);
    winsim::World::Get().Attach(camera);
    const int id = Initialize(0);
    EXPECT_EQ(Open(id), 0);
    winsim::ClearBridgeRequests("uca");
    return id;
  }

  // Starts `method` with `arguments`: reply 1.
  void Start(const char* method, const EncodableValue& arguments) {
    EXPECT_REPLY(Call(method, arguments), Success(dart::Int(1))) << method;
  }

  // The progress values of `operation`'s next run, its events checked: every progress event of its family before its
  // one completion, {"type", "progress"} with "handleId" = `progressId` when there is one, rising; the completion's
  // map in `completion`.
  std::vector<int> Finished(const Operation& operation, std::optional<int> progressId, EncodableValue* completion) {
    const auto ofFamily = [&](const EncodableValue& arguments) {
      return TypeOf(arguments).rfind(operation.family + "_", 0) == 0;
    };
    const auto complete = app_.WaitEvent(kChannel, "onOperationComplete", ofFamily, kUpgradeLimit);
    if (!complete) {
      ADD_FAILURE() << "no completion of " << operation.family;
      return {};
    }
    *completion = complete->arguments;
    const std::vector<winsim::HostEvent> events = app_.Events();
    std::vector<int> progress;
    for (; seen_ < events.size(); ++seen_) {
      const winsim::HostEvent& event = events[seen_];
      if (!ofFamily(event.arguments)) continue;
      if (event.method == "onOperationComplete") break;
      EXPECT_EQ(TypeOf(event.arguments), operation.family + "_progress");
      flutter::EncodableMap expected{{dart::String("type"), dart::String(operation.family + "_progress")},
                                     {dart::String("progress"), MapOf(event.arguments).at(dart::String("progress"))}};
      if (progressId) expected.emplace(dart::String("handleId"), dart::Int(*progressId));
      EXPECT_EQ(winsim::ToText(event.arguments), winsim::ToText(EncodableValue(expected)));
      progress.push_back(IntAt(event.arguments, "progress"));
    }
    ++seen_;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    return progress;
  }

  // Starts `method` and waits for its end: its events checked (Finished), its completion a "_complete" one of
  // `handleId` and `result`, the debugger lines exact. The progress values.
  std::vector<int> Run(const char* method, const EncodableValue& arguments, const Operation& operation, int handleId,
                       int result, bool labelled = true) {
    winsim::ClearDebugOutput();
    Start(method, arguments);
    EncodableValue completion;
    const std::vector<int> progress =
        Finished(operation, labelled ? std::optional(handleId) : std::nullopt, &completion);
    EXPECT_EQ(winsim::ToText(completion), winsim::ToText(Complete(operation, handleId, result)));
    EXPECT_EQ(winsim::DebugOutput(), DebugLines(operation, progress, result));
    return progress;
  }

  std::filesystem::path folder_;
  std::size_t seen_ = 0;  // events Finished has looked at
};

// "upgradeFX3FW" looks no handle up: the id only labels the events, and a negative one leaves the progress unlabelled.
TEST_F(LongOperations, BridgeUpgradeLabelsItsEventsWithItsId) {
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  const Blob image = RamImage();
  const std::string path = Write("bridge.img", image);
  const std::vector<int> ram = {84, 98, 100};
  EXPECT_EQ(Run("upgradeFX3FW", dart::List({dart::Int(99), dart::Int(1), dart::String(path)}), kFx3, 99, 0), ram);
  EXPECT_EQ(winsim::Fx3Ram("chip", 0x40003000, 2400), Blob(image.begin() + 12, image.begin() + 2412));
  EXPECT_EQ(Run("upgradeFX3FW", dart::List({dart::Int(-1), dart::Int(1), dart::String(path)}), kFx3, -1, 0, false),
            ram);
  // A target the boot loader cannot serve: the download's status, as the result of a completion.
  Run("upgradeFX3FW", dart::List({dart::Int(5), dart::Int(7), dart::String(path)}), kFx3, 5, 1);
}

TEST_F(LongOperations, ProgramModeUpgradeRewritesTheBridgeOfItsCamera) {
  const int id = OpenUca(3);
  const std::string path = Write("camera.img", winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2}));
  const std::vector<int> progress =
      Run("upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(id), dart::Int(1), dart::String(path)}),
          kProgramMode, id, 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  const int back = Initialize(0);  // the camera came back with its new firmware
  ASSERT_EQ(Open(back), 0);
  EXPECT_REPLY(Call("getUSBFirmwareVersion", dart::Int(back)), Success(dart::String("25.01.00.02")));
}

TEST_F(LongOperations, SensorUpgradeWritesTheUcaEeprom) {
  const int id = OpenUca();
  const Blob image = ModuleImage(300, 0xA1);
  EXPECT_EQ(
      Run("upgradeSensorFW", dart::List({dart::Int(id), dart::String(Write("module.bin", image))}), kSensor, id, 0),
      (std::vector<int>{33, 66, 100}));
  Blob expected = image;
  expected.resize(testsupport::kEepromSize, 0xFF);
  EXPECT_EQ(testsupport::KorbEeprom("uca"), expected);
}

TEST_F(LongOperations, SensorUpgradeFlashesAKoraModule) {
  testsupport::KoraFile old;
  old.seed = 9;
  old.version = {23, 1, 1, 0};
  const std::shared_ptr<winsim::ModuleFlash> flash = testsupport::ModuleFlashOf(0, old);
  winsim::World::Get().Attach(testsupport::KoraCamera("ucb", 0, flash));
  const int id = Initialize(0);
  ASSERT_EQ(Open(id), 0);
  EXPECT_REPLY(Call("getKORAFirmwareVersion", dart::Int(id)), Success(dart::String("23.01.01.00")));
  const testsupport::KoraFile file = testsupport::KoraFile::ShortParts();
  const std::string path = (folder_ / "kora.bin").string();
  file.Write(path);
  EXPECT_EQ(Run("upgradeSensorFW", dart::List({dart::Int(id), dart::String(path)}), kSensor, id, 0),
            (std::vector<int>{0, 8, 16, 25, 33, 41, 50, 62, 74, 86, 99, 100}));
  EXPECT_EQ(flash->Peek(file.controlAddr, file.controlLen), file.Control());
  EXPECT_EQ(flash->Peek(file.bootdataAddr, file.bootdataLen), file.Bootdata());
  EXPECT_REPLY(Call("getKORAFirmwareVersion", dart::Int(id)), Success(dart::String("24.07.01.00")));
}

// What a tunnel frame of the EEPROM upgrade carries: 'E' an erased page, 'A' or 'B' a page of that image (its second
// data byte), 'R' a read.
char FrameKind(const Blob& frame) {
  if ((frame[0] & 1) != 0) return 'R';
  return frame[7] == 0xFF ? 'E' : frame[7] == 0xA1 ? 'A' : frame[7] == 0xB2 ? 'B' : '?';
}

// Two upgrades of one device through two handles: the second waits for the first, both replying 1.
TEST_F(LongOperations, UpgradesOfOneCameraRunInTurn) {
  const int first = OpenUca();
  const int second = Initialize(0);
  ASSERT_EQ(Open(second), 0);
  winsim::ClearBridgeRequests("uca");
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanI2cFaults("uca")->Add({nullptr, winsim::FaultSchedule::Once(10), winsim::Fault::Hang(gate)});
  Start("upgradeSensorFW", dart::List({dart::Int(first), dart::String(Write("a.bin", ModuleImage(300, 0xA1)))}));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  Start("upgradeSensorFW", dart::List({dart::Int(second), dart::String(Write("b.bin", ModuleImage(300, 0xB2)))}));
  const std::size_t held = testsupport::TunnelFrames("uca").size();
  EXPECT_TRUE(StaysQuiet(app_));
  EXPECT_EQ(testsupport::TunnelFrames("uca").size(), held) << "the second upgrade waits";
  gate->Open();

  EncodableValue completion;
  EXPECT_EQ(Finished(kSensor, first, &completion), (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(winsim::ToText(completion), winsim::ToText(Complete(kSensor, first, 0)));
  EXPECT_EQ(Finished(kSensor, second, &completion), (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(winsim::ToText(completion), winsim::ToText(Complete(kSensor, second, 0)));
  std::string kinds;
  for (const Blob& frame : testsupport::TunnelFrames("uca")) {
    if (kinds.empty() || kinds.back() != FrameKind(frame)) kinds += FrameKind(frame);
  }
  EXPECT_EQ(kinds, "EAREBR") << "erase, pages and header read of one upgrade, then of the other";
}

// The bridge upgrades of the process run one at a time: the chip's request log holds two whole downloads.
TEST_F(LongOperations, BridgeUpgradesRunInTurn) {
  winsim::SimFx3 chip = winsim::Fx3Chip("chip");
  chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  winsim::AttachFx3(chip);
  const std::string path = Write("bridge.img", RamImage());
  const EncodableValue arguments = dart::List({dart::Int(1), dart::Int(1), dart::String(path)});
  Start("upgradeFX3FW", arguments);
  EncodableValue completion;
  Finished(kFx3, 1, &completion);
  const std::vector<winsim::BusRequest> alone = winsim::BusRequests("chip");
  winsim::ClearBusRequests("chip");
  auto gate = std::make_shared<winsim::RequestGate>();
  chip.identity.usbFaults->Add({nullptr, winsim::FaultSchedule::Once(2), winsim::Fault::Hang(gate)});
  Start("upgradeFX3FW", arguments);
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  Start("upgradeFX3FW", arguments);
  EXPECT_TRUE(StaysQuiet(app_));
  EXPECT_EQ(winsim::BusRequests("chip").size(), 2u) << "the second upgrade waits";
  gate->Open();
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Finished(kFx3, 1, &completion), (std::vector<int>{84, 98, 100}));
    EXPECT_EQ(winsim::ToText(completion), winsim::ToText(Complete(kFx3, 1, 0)));
  }
  std::vector<winsim::BusRequest> twice = alone;
  twice.insert(twice.end(), alone.begin(), alone.end());
  EXPECT_EQ(winsim::BusRequests("chip"), twice);
}

// The engine goes while the module is being written: the upgrade still ends, and nothing reaches the application.
TEST_F(LongOperations, AnEngineShutDownMidUpgradeDropsTheRemainingEvents) {
  const int id = OpenUca();
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanI2cFaults("uca")->Add({nullptr, winsim::FaultSchedule::Once(10), winsim::Fault::Hang(gate)});
  const Blob image = ModuleImage(300, 0xA1);
  winsim::ClearDebugOutput();
  Start("upgradeSensorFW", dart::List({dart::Int(id), dart::String(Write("module.bin", image))}));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  const std::size_t before = app_.Events().size();
  app_.Shutdown();
  gate->Open();
  const std::string end = DebugLines(kSensor, {33, 66, 100}, 0);
  const auto deadline = std::chrono::steady_clock::now() + kUpgradeLimit;
  while (winsim::DebugOutput() != end && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(winsim::DebugOutput(), end);
  Blob expected = image;
  expected.resize(testsupport::kEepromSize, 0xFF);
  EXPECT_EQ(testsupport::KorbEeprom("uca"), expected);
  EXPECT_EQ(app_.Events().size(), before);
}

// Bad arguments and unknown handles are answered on the platform thread, and no operation starts.
TEST_F(LongOperations, RefusedCallsStartNothing) {
  const int id = OpenUca();
  const std::string bridgeList = "Arguments must be a list of 3 elements: [handleId, target, imgPath]";
  const std::string sensorList = "Arguments must be a list of 2 elements: [handleId, imgPath]";
  const std::string marginList = "Arguments must be a list of 2 elements: [handleId, iteration]";
  const auto variant = [](const char* handler) {
    return Error("ZELKORSDK_ERROR", std::string("Exception in ") + handler + ": std::get: wrong index for variant");
  };
  const struct {
    const char* method;
    EncodableValue arguments;
    HostReply expected;
  } rows[] = {
      {"upgradeFX3FW", dart::Map({}), Error("INVALID_ARGUMENT", bridgeList)},
      {"upgradeFX3FW", dart::List({dart::Int(id), dart::Int(1), dart::String("x"), dart::Int(0)}),
       Error("INVALID_ARGUMENT", bridgeList)},
      {"upgradeFX3FW", dart::List({dart::Int(id), dart::Int(1), dart::Int(2)}), variant("handleUpgradeFX3FW")},
      {"upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(id), dart::Int(1)}),
       Error("INVALID_ARGUMENT", bridgeList)},
      {"upgradeUSBFirmwareWithProgramMode", dart::List({dart::String("1"), dart::Int(1), dart::String("x")}),
       variant("handleUpgradeUSBFirmwareWithProgramMode")},
      {"upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(id), dart::Int(int64_t{1} << 32), dart::String("x")}),
       variant("handleUpgradeUSBFirmwareWithProgramMode")},
      {"upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(999), dart::Int(1), dart::String("x")}),
       InvalidHandle()},
      {"upgradeSensorFW", dart::String("x"), Error("INVALID_ARGUMENT", sensorList)},
      {"upgradeSensorFW", dart::List({dart::Int(id), dart::Bytes({1})}), variant("handleUpgradeSensorFW")},
      {"upgradeSensorFW", dart::List({dart::Int(999), dart::String("x")}), InvalidHandle()},
      {"runGmslMarginAlgo", dart::List({dart::Int(id), dart::Int(1), dart::Int(1)}),
       Error("INVALID_ARGUMENT", marginList)},
      {"runGmslMarginAlgo", dart::List({dart::Int(id), dart::Double(1)}), variant("handleRunGmslMarginAlgo")},
      {"runGmslMarginAlgo", dart::List({dart::Int(999), dart::Int(1)}), InvalidHandle()},
  };
  winsim::ClearDebugOutput();
  for (const auto& row : rows) EXPECT_REPLY(Call(row.method, row.arguments), row.expected) << row.method;
  EXPECT_TRUE(StaysQuiet(app_));
  EXPECT_EQ(winsim::DebugOutput(), "");
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
}

// A thread that cannot start: the handler's exception reply, no event, and the camera free for the next operation.
TEST_F(LongOperations, AnOperationWhoseThreadCannotStartRepliesTheException) {
  const int id = OpenUca();
  const std::string text = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  const struct {
    const char* method;
    EncodableValue arguments;
    const char* handler;
  } rows[] = {
      {"upgradeFX3FW", dart::List({dart::Int(99), dart::Int(1), dart::String("x")}), "handleUpgradeFX3FW"},
      {"upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(id), dart::Int(1), dart::String("x")}),
       "handleUpgradeUSBFirmwareWithProgramMode"},
      {"upgradeSensorFW", dart::List({dart::Int(id), dart::String("x")}), "handleUpgradeSensorFW"},
      {"runGmslMarginAlgo", dart::List({dart::Int(id), dart::Int(1)}), "handleRunGmslMarginAlgo"},
  };
  winsim::ClearDebugOutput();
  for (const auto& row : rows) {
    FailNextThreadStarts(1);
    EXPECT_REPLY(Call(row.method, row.arguments),
                 Error("ZELKORSDK_ERROR", std::string("Exception in ") + row.handler + ": " + text))
        << row.method;
    EXPECT_EQ(PendingThreadStartFailures(), 0) << row.method;
  }
  EXPECT_TRUE(StaysQuiet(app_));
  EXPECT_EQ(winsim::DebugOutput(), "");
  Run("upgradeSensorFW", dart::List({dart::Int(id), dart::String((folder_ / "missing.bin").string())}), kSensor, id,
      -2);
}

}  // namespace
}  // namespace channeltest
