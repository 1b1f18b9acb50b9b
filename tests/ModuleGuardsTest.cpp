// The module camera classes the manager builds, and the guards of the module exports.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/SimWorld.h>
#include <winsim/World.h>

#include "families/ZkUCACamera.h"
#include "families/ZkUCBCamera.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

// One module export, called with `camera`; `defaultOnUca`: the UCA family answers it from its silent default slot.
struct ExportCase {
  // The export's own name; it is also the test name and the function name the refusal messages
  // must contain.
  const char* name;
  // Wraps one export with zeroed local outputs so every export fits the same camera-only
  // signature; the tests check only the returned code, which must be -1 when refused.
  std::function<int(std::shared_ptr<ZkCamera>)> call;
  // When true, ClosedModuleCameraFails expects no log line at all on the UCA camera instead of the
  // single "Camera is not open" line.
  bool defaultOnUca = false;
};

// Each entry becomes three tests through ValuesIn: generic camera, null camera and closed UCA
// camera. Names must stay unique and valid as test names.
const ExportCase kExports[] = {
    {"ZkGetCurrentExposure",
     [](auto c) {
       uint32_t v = 0;
       return ZkGetCurrentExposure(c, v);
     }},
    {"ZkGetCurrentGain",
     [](auto c) {
       uint8_t v = 0;
       return ZkGetCurrentGain(c, v);
     }},
    {"ZkGetFrameCount",
     [](auto c) {
       uint8_t v = 0;
       return ZkGetFrameCount(c, v);
     }},
    {"ZkResetFrameCount", [](auto c) { return ZkResetFrameCount(c); }},
    {"ZkGetTimestamp",
     [](auto c) {
       float v = 0;
       return ZkGetTimestamp(c, v);
     }},
    {"ZkResetTimestamp", [](auto c) { return ZkResetTimestamp(c); }},
    {"ZkGetMaxFPS",
     [](auto c) {
       uint8_t v = 0;
       return ZkGetMaxFPS(c, v);
     }},
    {"ZkSetMaxFPS", [](auto c) { return ZkSetMaxFPS(c, 30); }},
    {"ZkGetThroughPut",
     [](auto c) {
       uint16_t v = 0;
       return ZkGetThroughPut(c, v);
     }},
    {"ZkSetThroughPut", [](auto c) { return ZkSetThroughPut(c, 100); }},
    {"ZkResetUVC", [](auto c) { return ZkResetUVC(c); }},
    {"ZkGetUSBFirmwareVersion",
     [](auto c) {
       std::string v;
       return ZkGetUSBFirmwareVersion(c, v);
     }},
    {"ZkGotoUSBProgramMode", [](auto c) { return ZkGotoUSBProgramMode(c); }},
    {"ZkGetHeaderVersion", [](auto c) { return ZkGetHeaderVersion(c); }},
    {"ZkGetBootdataHeaderV2",
     [](auto c) {
       std::unique_ptr<ZkHeaderV2> h;
       return ZkGetBootdataHeaderV2(c, h);
     }},
    {"ZkGetBootdataHeaderV3",
     [](auto c) {
       std::unique_ptr<ZkHeaderV3> h;
       return ZkGetBootdataHeaderV3(c, h);
     }},
    {"ZkFlashEraseAllUnsecure", [](auto c) { return ZkFlashEraseAllUnsecure(c); }, true},
    {"ZkFlashProductInfo", [](auto c) { return ZkFlashProductInfo(c, "product.bin"); }, true},
    {"ZkGetMCUType",
     [](auto c) {
       ZK_MCU_TYPE v = ZK_MCU_TYPE_UNKNOWN;
       return ZkGetMCUType(c, v);
     },
     true},
    {"ZkGetKORAFirmwareVersion",
     [](auto c) {
       std::string v;
       return ZkGetKORAFirmwareVersion(c, v);
     },
     true},
    {"ZkAP1302I2CRead",
     [](auto c) {
       uint16_t v = 0;
       // Fixed arguments only; the refusal paths under test return before any of them is used on a
       // device.
       return ZkAP1302I2CRead(c, 0x0000, v);
     }},
    {"ZkAP1302I2CWrite", [](auto c) { return ZkAP1302I2CWrite(c, 0x5006, 0xC800); }},
    {"ZkGenericI2CRead",
     [](auto c) {
       uint8_t data[2] = {};
       return ZkGenericI2CRead(c, 0x54, 2, 0, 2, data);
     }},
    {"ZkGenericI2CWrite",
     [](auto c) {
       uint8_t data[2] = {};
       return ZkGenericI2CWrite(c, 0x54, 2, 0, 2, data);
     }},
};

// The cameras of the default configuration's families, and a webcam.
class ModuleCameras : public testing::Test {
 protected:
  // The variable is set before the file is written, and both happen before any camera is built, so
  // the SDK finds this family table when it first reads its configuration. Names match by
  // substring, so "SimCam UA100" falls into [UCA].
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf",
                  "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n[UCC]\nproducts = SimCam UC\n"
                  "[RECOVERY]\nproducts = SimCam Recovery\n");
    // Clearing first keeps cameras from earlier tests from shifting the indices that Camera(index)
    // relies on.
    winsim::World& world = winsim::World::Get();
    world.Clear();
    int port = 0;
    // Attach order fixes the indices: 0 web, 1 uca, 2 ucb, 3 ucc, 4 recovery. "SimCam Web" matches
    // no section, so it becomes a plain camera.
    for (const auto& [id, name] : {std::pair{"web", L"SimCam Web"},
                                   {"uca", L"SimCam UA100"},
                                   {"ucb", L"SimCam UB100"},
                                   {"ucc", L"SimCam UC100"},
                                   {"recovery", L"SimCam Recovery"}}) {
      winsim::SimCamera camera = winsim::MakeCamera(id, name, testsupport::kTestVid, testsupport::kTestPid);
      // Pre-increment gives ports 1 to 5 in attach order, so no two cameras share a port.
      camera.usb.port = ++port;
      world.Attach(camera);
    }
  }
  // Leaves the world empty so the next suite starts from nothing.
  void TearDown() override { winsim::World::Get().Clear(); }

  // The camera of the world's camera `index` (in attach order).
  static std::shared_ptr<ZkCamera> Camera(int index) { return ZkInitialCameraDevice(index); }

  // Owns the directory the environment variable points at; it lives as long as the fixture.
  TempDir config_;
};

// Index 0 must not be a Zelkor camera at all, index 1 must get the UCA class, and the UCB, UCC and
// recovery cameras (2 to 4) must all get the UCB class.
TEST_F(ModuleCameras, TheManagerBuildsTheFamilyClassOfTheProductType) {
  EXPECT_EQ(std::dynamic_pointer_cast<ZkZelkorCamera>(Camera(0)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<ZkUCACamera>(Camera(1)), nullptr);
  // Streaming the index into the failure message shows which of the three cameras failed.
  for (int ucb : {2, 3, 4}) EXPECT_NE(std::dynamic_pointer_cast<ZkUCBCamera>(Camera(ucb)), nullptr) << ucb;
}

class ModuleExport : public ModuleCameras, public testing::WithParamInterface<ExportCase> {};

// A generic camera gets exactly one log line: its device name, then the refusal naming the export.
TEST_P(ModuleExport, RefusesAGenericCameraByName) {
  const std::shared_ptr<ZkCamera> webcam = Camera(0);
  LogCapture log;
  EXPECT_EQ(GetParam().call(webcam), -1);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Has(std::string("SimCam Web: Cannot Support this Function: ") + GetParam().name));
}

// A null pointer is refused before any device is touched; the message starts with the export name.
// The number of lines is not checked here.
TEST_P(ModuleExport, RefusesANullCameraByName) {
  LogCapture log;
  EXPECT_EQ(GetParam().call(nullptr), -1);
  EXPECT_TRUE(log.Has(std::string(GetParam().name) + ": Invalid Camera Pointer"));
}

// A camera that is not open makes no request: the export fails after one line (silently from a default slot).
TEST_P(ModuleExport, ClosedModuleCameraFails) {
  const std::shared_ptr<ZkCamera> uca = Camera(1);
  LogCapture log;
  EXPECT_EQ(GetParam().call(uca), -1);
  const std::vector<LogLine> lines = log.Lines();
  // Exports that the UCA class answers from its default slot log nothing; every other export logs
  // exactly one line.
  ASSERT_EQ(lines.size(), GetParam().defaultOnUca ? 0u : 1u);
  if (!lines.empty()) {
    // EndsWith is used because the line starts with a bracketed prefix that varies.
    EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "] Camera is not open")) << lines[0].text;
  }
}

// Each test instance is named after its export, e.g.
// ModuleExport.RefusesANullCameraByName/ZkResetUVC.
INSTANTIATE_TEST_SUITE_P(Exports, ModuleExport, testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
