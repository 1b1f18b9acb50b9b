// The sensor-module firmware exports against simulated module cameras: forwarding to the UCB module, the UCA
// family's silent defaults, the product check's opening line and the refused I2C upgrade.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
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

}  // namespace
