// Module information, header files and the sensor upgrade through the channel.
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/DebugOutput.h>
#include <winsim/KoraFirmwareFile.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

using winsim::Blob;

// Error replies the handlers build themselves use the "ZELKORSDK_ERROR" code. The details carry
// either the SDK's status (an Int, -1 in every use here) or the text of an argument complaint.
HostReply Failure(const std::string& text, EncodableValue details) {
  return Error("ZELKORSDK_ERROR", text, std::move(details));
}

// Files written for a test, removed after it.
class HeaderFiles : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    // The process id keeps runs of other builds on the machine out of this folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("zk-channel-" + std::to_string(getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder_);
  }
  // The folder goes before the base fixture is torn down, so the files do not outlive the test
  // even when later tests in the process reuse the name.
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    Channel::TearDown();
  }
  std::string Write(const char* name, const Blob& bytes) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on disk before its path reaches any call.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // The map getBootdataHeaderV<version> of a camera holding `header` replies.
  EncodableValue CameraMap(const char* method, const Blob& header) {
    // It must be the only camera attached, because the handle is taken at index 0.
    winsim::World::Get().Attach(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, header));
    const int id = Initialize(0);
    EXPECT_EQ(Open(id), 0);
    const HostReply reply = Call(method, dart::Int(id));
    EXPECT_TRUE(reply.IsSuccess()) << winsim::ToText(reply);
    // The value is returned even on a failed reply; the expectation above already reports that
    // case.
    return reply.value;
  }

  std::filesystem::path folder_;
};

// The camera's own reply is the reference map, so reading a file must give exactly what reading
// the device gives. A header one byte short and one whose first byte is 3 both fail with status
// -1. A non-string argument fails with a text detail instead.
TEST_F(HeaderFiles, ReadsVersionTwoFilesAndRefusesBadOnes) {
  const Blob header = winsim::BootHeaderBytes(testsupport::HeaderV2());
  const EncodableValue expected = CameraMap("getBootdataHeaderV2", header);
  EXPECT_REPLY(Call("getBootdataHeaderV2FromFile", dart::String(Write("v2.bin", header))), Success(expected));
  const std::string text = "Failed to get BootdataHeaderV2 from file";
  EXPECT_REPLY(
      Call("getBootdataHeaderV2FromFile", dart::String(Write("short.bin", Blob(header.begin(), header.end() - 1)))),
      Failure(text, dart::Int(-1)));
  Blob three = header;
  three[0] = 3;
  EXPECT_REPLY(Call("getBootdataHeaderV2FromFile", dart::String(Write("three.bin", three))),
               Failure(text, dart::Int(-1)));
  EXPECT_REPLY(Call("getBootdataHeaderV2FromFile", dart::Int(1)),
               Failure(text, dart::String("imgPath must be a string")));
}

TEST_F(HeaderFiles, ReadsVersionThreeFromModuleImagesAndFirmwareFiles) {
  const Blob header = winsim::BootHeaderBytes(testsupport::HeaderV3());
  const EncodableValue expected = CameraMap("getBootdataHeaderV3", header);
  // Padding the header to 1024 bytes of 0x5A shows the reader takes the header from the front of a
  // module image and ignores what follows.
  Blob image = header;
  image.resize(1024, 0x5A);
  EXPECT_REPLY(Call("getBootdataHeaderV3FromFile", dart::String(Write("uca.bin", image))), Success(expected));
  // A firmware-file layout with the header as its bootdata at 0x8000 must give the same map. The
  // reader therefore finds the header through the file's layout, not at offset zero.
  winsim::SimKoraFirmwareFile file;
  file.version = {24, 7, 1, 0};
  file.control = Blob(300, 0x11);
  file.bootdataAddr = 0x8000;
  file.bootdata = header;
  EXPECT_REPLY(Call("getBootdataHeaderV3FromFile", dart::String(Write("ucb.bin", winsim::KoraFirmwareFileBytes(file)))),
               Success(expected));
  const std::string text = "Failed to get BootdataHeaderV3 from file";
  EXPECT_REPLY(Call("getBootdataHeaderV3FromFile", dart::String((folder_ / "missing.bin").string())),
               Failure(text, dart::Int(-1)));
  EXPECT_REPLY(Call("getBootdataHeaderV3FromFile", dart::Map({})),
               Failure(text, dart::String("imgPath must be a string")));
}

// A UCB and a UCA camera and a generic one.
class ModuleInformation : public Channel {
 protected:
  // Each camera sits on its own USB port. The ids are then taken by index 0, 1 and 2, in the order
  // the tests name them: ucb, uca, webcam.
  void SetUp() override {
    Channel::SetUp();
    winsim::SimCamera ucb = testsupport::UcbModuleCamera(
        "ucb", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3()), {24, 7, 1, 0}, 1);
    // 125 bytes of 1 give the UCA module a header whose first byte is 1. The sensor version test
    // below relies on that.
    winsim::SimCamera uca = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, Blob(125, 1));
    uca.usb.port = 2;
    winsim::SimCamera webcam = SmallCamera("webcam", L"USB2.0 HD Webcam", 0x6366);
    webcam.usb.port = 3;
    for (const winsim::SimCamera& camera : {ucb, uca, webcam}) winsim::World::Get().Attach(camera);
    ucb_ = Initialize(0);
    uca_ = Initialize(1);
    webcam_ = Initialize(2);
    for (int id : {ucb_, uca_, webcam_}) EXPECT_EQ(Open(id), 0);
  }

  int ucb_ = 0;
  int uca_ = 0;
  int webcam_ = 0;
};

// Each query answers only for the family that has the part. The generic webcam fails with the
// SDK's -1 as details, and a list where a handle id is expected fails with a text detail.
TEST_F(ModuleInformation, AnswersPerFamily) {
  EXPECT_REPLY(Call("checkMcuType", dart::Int(ucb_)), Success(dart::Int(1)));
  EXPECT_REPLY(Call("checkMcuType", dart::Int(webcam_)), Failure("Failed to check MCU type", dart::Int(-1)));
  EXPECT_REPLY(Call("getKORAFirmwareVersion", dart::Int(ucb_)), Success(dart::String("24.07.01.00")));
  EXPECT_REPLY(Call("getKORAFirmwareVersion", dart::Int(uca_)),
               Failure("Failed to get KORA firmware version", dart::Int(-1)));
  // A version-1 header yields an empty version string, yet the reply is still a success.
  EXPECT_REPLY(Call("getSensorFirmwareVersion", dart::Int(uca_)), Success(dart::String(""))) << "header version 1";
  EXPECT_TRUE(Call("getSensorFirmwareVersion", dart::Int(ucb_)).IsSuccess());
  EXPECT_REPLY(Call("getSensorFirmwareVersion", dart::Int(webcam_)),
               Failure("Failed to get sensor firmware version", dart::Int(-1)));
  EXPECT_REPLY(Call("getSensorUniqueID", dart::Int(webcam_)), Failure("Failed to get sensor unique ID", dart::Int(-1)));
  EXPECT_REPLY(Call("checkProduct", dart::Int(webcam_)), Failure("Failed to check product", dart::Int(-1)));
  EXPECT_REPLY(Call("checkProduct", dart::List({dart::Int(ucb_)})),
               Failure("Failed to check product", dart::String("Handle ID must be an integer")));
}

// Only argument shape, argument types and the handle are checked before the reply. A missing file
// on a camera without a module still starts the operation, replying 1. Its failure arrives later
// as a completion with result -1.
TEST_F(ModuleInformation, UpgradeArgumentsAndFailures) {
  EXPECT_REPLY(Call("upgradeSensorFW", dart::List({dart::Int(ucb_)})),
               Error("INVALID_ARGUMENT", "Arguments must be a list of 2 elements: [handleId, imgPath]"));
  EXPECT_REPLY(Call("upgradeSensorFW", dart::List({dart::Int(ucb_), dart::Int(2)})),
               Error("ZELKORSDK_ERROR", "Exception in handleUpgradeSensorFW: std::get: wrong index for variant"));
  EXPECT_REPLY(Call("upgradeSensorFW", dart::List({dart::Int(999), dart::String("x")})), InvalidHandle());
  EXPECT_REPLY(Call("upgradeSensorFW", dart::List({dart::Int(webcam_), dart::String("/no/such/file")})),
               Success(dart::Int(1)));
  // Waits for the first completion of the sensor family; any progress events before it are not
  // examined.
  const auto complete = app_.WaitEvent(kChannel, "onOperationComplete", [](const EncodableValue& arguments) {
    return std::get<std::string>(std::get<flutter::EncodableMap>(arguments).at(EncodableValue("type"))) ==
           "sensor_upgrade_complete";
  });
  ASSERT_TRUE(complete);
  EXPECT_EQ(winsim::ToText(complete->arguments),
            winsim::ToText(dart::Map({{dart::String("type"), dart::String("sensor_upgrade_complete")},
                                      {dart::String("handleId"), dart::Int(webcam_)},
                                      {dart::String("result"), dart::Int(-1)}})));
}

// loadProfileConfig reports a wrong-typed argument as details of a Failure, not as "Exception in
// ..." text. The setters and activators reply the SDK's -1 as a success value, while the getters
// turn it into a failure.
TEST_F(ModuleInformation, ProfileMethodsReplyTheSdksResults) {
  EXPECT_REPLY(Call("loadProfileConfig", dart::List({dart::Int(ucb_), dart::Int(2)})),
               Failure("Failed to load profile config", dart::String("std::get: wrong index for variant")));
  EXPECT_REPLY(Call("loadProfileConfig", dart::List({dart::Int(ucb_), dart::String("{}")})), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("activateProfileStreaming", dart::Int(webcam_)), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("activateProfileImageProcessing", dart::Int(webcam_)), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("getOSPProfileConfig", dart::Int(webcam_)),
               Failure("Failed to get OSP profile config", dart::Int(-1)));
  EXPECT_REPLY(Call("getOSPProfileFlag", dart::Int(webcam_)), Failure("Failed to get OSP profile flag", dart::Int(-1)));
  EXPECT_REPLY(Call("setOSPProfileFlag", dart::List({dart::Int(webcam_), dart::Int(1)})), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("resetOSPProfileConfig", dart::Int(webcam_)), Success(dart::Int(-1)));
  EXPECT_REPLY(Call("setOSPProfileFlag", dart::List({dart::Int(999), dart::Int(1)})), InvalidHandle());
}

// The completion of the operation of `type`'s family ("fx3_upgrade", ...).
std::optional<winsim::HostEvent> Completion(winsim::HostApp& app, const std::string& family) {
  // Matching by prefix takes any completion whose type begins with `family`, such as
  // "fx3_upgrade_complete" for "fx3_upgrade".
  return app.WaitEvent(kChannel, "onOperationComplete", [family](const EncodableValue& arguments) {
    return std::get<std::string>(std::get<flutter::EncodableMap>(arguments).at(EncodableValue("type")))
               .rfind(family, 0) == 0;
  });
}

// The exact map a completion must carry; it is compared as text so the key order and the value
// types both count.
EncodableValue Complete(const char* type, int id, int result) {
  return dart::Map({{dart::String("type"), dart::String(type)},
                    {dart::String("handleId"), dart::Int(id)},
                    {dart::String("result"), dart::Int(result)}});
}

// A wrong element count is refused with INVALID_ARGUMENT before any type is read, while a wrong
// element type throws inside the handler. The program-mode upgrade looks its handle up before
// starting, so 999 is refused at once.
TEST_F(ModuleInformation, BridgeUpgradesRunOnThreadsOfTheirOwn) {
  const std::string listText = "Arguments must be a list of 3 elements: [handleId, target, imgPath]";
  EXPECT_REPLY(Call("upgradeFX3FW", dart::List({dart::Int(1), dart::Int(1)})), Error("INVALID_ARGUMENT", listText));
  EXPECT_REPLY(Call("upgradeUSBFirmwareWithProgramMode", dart::Int(1)), Error("INVALID_ARGUMENT", listText));
  EXPECT_REPLY(Call("upgradeFX3FW", dart::List({dart::Int(1), dart::String("1"), dart::String("x")})),
               Error("ZELKORSDK_ERROR", "Exception in handleUpgradeFX3FW: std::get: wrong index for variant"));
  EXPECT_REPLY(Call("upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(999), dart::Int(1), dart::String("x")})),
               InvalidHandle());

  // Cleared so only the lines of the upgrade started next are compared.
  winsim::ClearDebugOutput();
  const std::string missing = "/no/such/bridge-image.img";
  // upgradeFX3FW takes 99 without a camera of that id: the id only labels the completion. The
  // missing image ends the run with -1.
  EXPECT_REPLY(Call("upgradeFX3FW", dart::List({dart::Int(99), dart::Int(1), dart::String(missing)})),
               Success(dart::Int(1)));
  auto complete = Completion(app_, "fx3_upgrade");
  ASSERT_TRUE(complete);
  EXPECT_EQ(winsim::ToText(complete->arguments), winsim::ToText(Complete("fx3_upgrade_complete", 99, -1)));
  // No progress line appears between these two lines, because the missing image ends the run
  // before any progress is reported.
  EXPECT_EQ(winsim::DebugOutput(),
            "[ZELKORSDK] Starting ZkUpgradeUSBFirmware in thread...\n"
            "[ZELKORSDK] ZkUpgradeUSBFirmware completed with result: -1\n");
  // A negative id is still accepted and echoed as the completion's handleId.
  EXPECT_REPLY(Call("upgradeFX3FW", dart::List({dart::Int(-1), dart::Int(1), dart::String(missing)})),
               Success(dart::Int(1)));
  complete = Completion(app_, "fx3_upgrade");
  ASSERT_TRUE(complete);
  EXPECT_EQ(winsim::ToText(complete->arguments), winsim::ToText(Complete("fx3_upgrade_complete", -1, -1)));

  // With a real handle but a missing image, the program-mode upgrade starts and then completes
  // with -1 under its own family's type.
  EXPECT_REPLY(
      Call("upgradeUSBFirmwareWithProgramMode", dart::List({dart::Int(webcam_), dart::Int(1), dart::String(missing)})),
      Success(dart::Int(1)));
  complete = Completion(app_, "usb_upgrade_with_program_mode");
  ASSERT_TRUE(complete);
  EXPECT_EQ(winsim::ToText(complete->arguments),
            winsim::ToText(Complete("usb_upgrade_with_program_mode_complete", webcam_, -1)));
}

}  // namespace
}  // namespace channeltest
