// The sensor identity and lens calibration exports against the simulated modules: the guards, the sensor format and
// work mode, and the calibration of a microcontroller module, valid, invalid and unreadable.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/Intrinsics.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using testsupport::kMcuAddress;
using winsim::Blob;

// Quiet NaN and infinity are used to spoil single calibration values below; a NaN never compares
// equal to itself, so the invalid-calibration test compares k3 through std::isnan rather than by
// value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A webcam, a UCA and a UCB module camera, each on its own port.
class SensorIdentity : public testing::Test {
 protected:
  void SetUp() override {
    // The config path must be in the environment before any camera is initialised; the overwrite
    // flag 1 replaces a value left by an earlier test.
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    // The two sections sort the simulated product names into the UCA and UCB families; the
    // webcam's name appears in neither, and the guard tests expect it to be refused as
    // unsupported.
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    winsim::World& world = winsim::World::Get();
    // Clearing first removes cameras left by an earlier test, so the three attached below are the
    // whole world and take indices 0, 1 and 2 in attach order.
    world.Clear();
    // Both module cameras boot from the same header bytes, so the differences the tests see come
    // from the family and the poked registers.
    const Blob header = winsim::BootHeaderBytes(testsupport::HeaderV3());
    winsim::SimCamera webcam = winsim::MakeCamera("web", L"SimCam Web", testsupport::kTestVid, testsupport::kTestPid);
    winsim::SimCamera uca = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, header);
    winsim::SimCamera ucb = testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, header);
    int port = 0;
    for (winsim::SimCamera* camera : {&webcam, &uca, &ucb}) {
      // Pre-increment numbers the ports 1, 2 and 3 in the order webcam, UCA, UCB.
      camera->usb.port = ++port;
      world.Attach(*camera);
    }
  }
  void TearDown() override {
    // Only cameras a test actually opened are closed; a null handle is skipped, so a test that
    // opens neither module tears down cleanly.
    for (auto& camera : {uca_, ucb_}) {
      if (camera) ZkClose(camera);
    }
    uca_.reset();
    ucb_.reset();
    // The world is cleared only after the handles are closed and released, so the close still
    // finds its simulated camera.
    winsim::World::Get().Clear();
  }

  std::shared_ptr<ZkCamera> OpenUcb() {
    // Index 2 is the UCB camera, attached third in SetUp; EXPECT rather than ASSERT lets the test
    // go on and still returns the handle.
    ucb_ = ZkInitialCameraDevice(2);
    EXPECT_EQ(ZkOpen(ucb_), 0);
    return ucb_;
  }
  // The lines logged since the camera opened.
  std::vector<LogLine> NewLines(std::size_t opened) const {
    const std::vector<LogLine> lines = log_.Lines();
    // opened must be a count taken earlier from the same log and no larger than its current size;
    // for example 5 lines at opening and 6 now gives a vector holding only the sixth.
    return {lines.begin() + static_cast<std::ptrdiff_t>(opened), lines.end()};
  }
  std::shared_ptr<ZkCamera> OpenUca() {
    uca_ = ZkInitialCameraDevice(1);
    EXPECT_EQ(ZkOpen(uca_), 0);
    return uca_;
  }
  // Writes raw bytes into a simulated module's register, addressed by camera id, device address
  // and register, before or after the camera opens.
  static void Poke(const std::string& id, uint8_t address, uint32_t reg, const Blob& bytes) {
    winsim::PokeModule(id, address, reg, bytes);
  }
  void PokeIntrinsics(const winsim::SimIntrinsics& calibration) {
    // Only the UCB module is written, at its microcontroller address; the whole encoded
    // calibration lands at the one intrinsics register.
    Poke("ucb", kMcuAddress, winsim::kIntrinsicsRegister, winsim::IntrinsicsBytes(calibration));
  }

  TempDir config_;
  std::shared_ptr<ZkCamera> uca_;
  std::shared_ptr<ZkCamera> ucb_;
  // Collects every log line; tests take its size before a call and inspect only the lines added
  // after it.
  LogCapture log_;
};

// A sound calibration of a 1920x1080 lens.
winsim::SimIntrinsics GoodCalibration() {
  winsim::SimIntrinsics calibration;
  calibration.width = 1920;
  calibration.height = 1080;
  calibration.fx = 1402.5f;
  calibration.fy = 1401.75f;
  calibration.cx = 960.25f;
  // cy is negative, yet IntrinsicsOfASoundCalibration reads this record back with result 0 and no
  // log line, so the validity check accepts a negative principal point; the values are compared
  // exactly after the round trip.
  calibration.cy = -539.5f;
  calibration.k1 = -0.125f;
  calibration.k2 = 0.0625f;
  // A zero radial coefficient counts as sound; only NaN and infinite coefficients are refused in
  // the cases below.
  calibration.k3 = 0.0f;
  calibration.p1 = 0.001f;
  calibration.p2 = -0.002f;
  return calibration;
}

struct IdentityExport {
  const char* name;
  // Each wrapper supplies throwaway outputs, so one parameterised test can call every export with
  // nothing but a camera.
  std::function<int(std::shared_ptr<ZkCamera>)> call;
};

const IdentityExport kExports[] = {
    {"ZkGetSensorFormat",
     [](auto c) {
       int width = 0, height = 0;
       std::string format;
       return ZkGetSensorFormat(c, width, height, format);
     }},
    {"ZkGetSensorUniqueID",
     [](auto c) {
       std::string id;
       return ZkGetSensorUniqueID(c, id);
     }},
    {"ZkGetSensorWorkMode",
     [](auto c) {
       ZK_SENSOR_MODE mode{};
       return ZkGetSensorWorkMode(c, mode);
     }},
    {"ZkGetIntrinsics",
     [](auto c) {
       ZkIntrinsics intrinsics{};
       return ZkGetIntrinsics(c, intrinsics);
     }},
    {"ZkWriteIntrinsics", [](auto c) { return ZkWriteIntrinsics(c, ZkIntrinsics{}); }},
    {"ZkWriteIntrinsicsFromBinary", [](auto c) { return ZkWriteIntrinsicsFromBinary(c, "calibration.bin"); }},
};

class IdentityGuard : public SensorIdentity, public testing::WithParamInterface<IdentityExport> {};

TEST_P(IdentityGuard, RefusesAGenericAndANullCameraByName) {
  // Index 0 is the webcam, outside both module families: each export returns -1 and logs the
  // camera's name together with the export's name.
  EXPECT_EQ(GetParam().call(ZkInitialCameraDevice(0)), -1);
  EXPECT_TRUE(log_.Has(std::string("SimCam Web: Cannot Support this Function: ") + GetParam().name));
  EXPECT_EQ(GetParam().call(nullptr), -1);
  EXPECT_TRUE(log_.Has(std::string(GetParam().name) + ": Invalid Camera Pointer"));
}

// Test names come from the export names, which are valid identifiers as gtest requires.
INSTANTIATE_TEST_SUITE_P(Exports, IdentityGuard, testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

// One format register value and the text it gives.
struct FormatCase {
  uint8_t code;
  const char* text;
};

class SensorFormat : public SensorIdentity, public testing::WithParamInterface<FormatCase> {};

TEST_P(SensorFormat, ReadsTheModulesGeometryAndFormatOnBothFamilies) {
  // The UCA image processor keeps width and height big-endian in two registers: 0x0500 is 1280 and
  // 0x02D0 is 720.
  Poke("uca", testsupport::kImageProcessorAddress, 0x2000, {0x05, 0x00});
  Poke("uca", testsupport::kImageProcessorAddress, 0x2002, {0x02, 0xD0});
  // Only the second byte of register 0x2012 varies between cases; the first stays 0xAA.
  Poke("uca", testsupport::kImageProcessorAddress, 0x2012, {0xAA, GetParam().code});
  // The UCB microcontroller gives six bytes at 0x3100: 0x0780 is 1920, 0x0438 is 1080, then 0x77
  // and the format code.
  Poke("ucb", kMcuAddress, 0x3100, {0x07, 0x80, 0x04, 0x38, 0x77, GetParam().code});
  // Both cameras are opened before the loop, and each family must turn the same code into the same
  // text.
  for (const auto& [camera, width, height] : {std::tuple{OpenUca(), 1280, 720}, {OpenUcb(), 1920, 1080}}) {
    int w = 0, h = 0;
    std::string format;
    ASSERT_EQ(ZkGetSensorFormat(camera, w, h, format), 0);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(format, GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, SensorFormat,
                         testing::Values(FormatCase{0x50, "UYVY"}, FormatCase{0x01, "MJPG"},
                                         FormatCase{0x00, "Unknown"}, FormatCase{0x51, "Unknown"}));

TEST_F(SensorIdentity, SensorFormatLeavesItsOutputsWhenARegisterCannotBeRead) {
  OpenUcb();
  // Stalls the 2-byte read at 0x3104, four bytes into the 0x3100 block, which holds the byte
  // before the format code and the code itself.
  testsupport::PlanI2cFaults("ucb")->Add(
      {winsim::I2cRequest::ToRegister(kMcuAddress, 0x3104, 2), winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  int width = 7, height = 8;
  std::string format = "before";
  EXPECT_EQ(ZkGetSensorFormat(ucb_, width, height, format), -1);
  // Width and height keep their sentinels 7 and 8 although the fault is not on their bytes, so no
  // output is written unless every read succeeds.
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(format, "before");
}

TEST_F(SensorIdentity, WorkModeOfAMicrocontrollerModule) {
  OpenUcb();
  // Starting from WORKING proves the first call actually writes STANDBY for an untouched module.
  ZK_SENSOR_MODE mode = ZK_SENSOR_MODE_WORKING;
  ASSERT_EQ(ZkGetSensorWorkMode(ucb_, mode), 0);
  EXPECT_EQ(mode, ZK_SENSOR_MODE_STANDBY);
  // Writing 0x01 first at 0x3176 switches the reported mode to WORKING.
  Poke("ucb", kMcuAddress, 0x3176, {0x01, 0x00});
  ASSERT_EQ(ZkGetSensorWorkMode(ucb_, mode), 0);
  EXPECT_EQ(mode, ZK_SENSOR_MODE_WORKING);
}

TEST_F(SensorIdentity, IntrinsicsOfASoundCalibration) {
  OpenUcb();
  PokeIntrinsics(GoodCalibration());
  // Counted after opening and poking, so only lines logged by the read itself are checked.
  const std::size_t opened = log_.Lines().size();
  ZkIntrinsics intrinsics{};
  ASSERT_EQ(ZkGetIntrinsics(ucb_, intrinsics), 0);
  EXPECT_EQ(intrinsics.width, 1920);
  EXPECT_EQ(intrinsics.height, 1080);
  EXPECT_EQ(intrinsics.fx, 1402.5f);
  EXPECT_EQ(intrinsics.fy, 1401.75f);
  EXPECT_EQ(intrinsics.cx, 960.25f);
  EXPECT_EQ(intrinsics.cy, -539.5f);
  // The marker is not part of the simulated calibration; the export sets it to 1 whenever it fills
  // the record.
  EXPECT_EQ(intrinsics.marker, 1);
  EXPECT_EQ(intrinsics.k1, -0.125f);
  EXPECT_EQ(intrinsics.k2, 0.0625f);
  EXPECT_EQ(intrinsics.k3, 0.0f);
  EXPECT_EQ(intrinsics.p1, 0.001f);
  EXPECT_EQ(intrinsics.p2, -0.002f);
  // A sound calibration reads back without a single log line at any level.
  EXPECT_TRUE(NewLines(opened).empty());
}

// A calibration spoilt in one value, and the message it gives.
struct Spoilt {
  const char* name;
  std::function<void(winsim::SimIntrinsics&)> spoil;
  const char* message;
};

constexpr char kCalibrationMessage[] = "Invalid intrinsics calibration data.";
constexpr char kCoefficientsMessage[] = "Invalid intrinsics distortion coefficients.";

class InvalidIntrinsics : public SensorIdentity, public testing::WithParamInterface<Spoilt> {};

// An invalid calibration still fills the record with what was read, unlike an unreadable one,
// which leaves it untouched.
TEST_P(InvalidIntrinsics, FailsWithItsMessageAndStillFillsTheRecord) {
  OpenUcb();
  winsim::SimIntrinsics calibration = GoodCalibration();
  GetParam().spoil(calibration);
  PokeIntrinsics(calibration);
  const std::size_t opened = log_.Lines().size();
  ZkIntrinsics intrinsics{};
  EXPECT_EQ(ZkGetIntrinsics(ucb_, intrinsics), -1);
  const std::vector<LogLine> lines = NewLines(opened);
  // Exactly one error line is logged even when two values are spoilt.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, GetParam().message)) << lines[0].text;
  EXPECT_NE(lines[0].text.find("[ZkKORAFirmwareUpgrade::GetIntrinsics]["), std::string::npos) << lines[0].text;
  EXPECT_EQ(intrinsics.marker, 1);
  EXPECT_EQ(intrinsics.width, calibration.width);
  EXPECT_EQ(intrinsics.cx, calibration.cx);
  // k3 is compared by its NaN-ness, since a NaN never equals the stored NaN.
  EXPECT_EQ(std::isnan(intrinsics.k3), std::isnan(calibration.k3));
}

INSTANTIATE_TEST_SUITE_P(
    Calibrations, InvalidIntrinsics,
    testing::Values(Spoilt{"ZeroWidth", [](auto& c) { c.width = 0; }, kCalibrationMessage},
                    Spoilt{"ZeroHeight", [](auto& c) { c.height = 0; }, kCalibrationMessage},
                    Spoilt{"ZeroFocalLength", [](auto& c) { c.fx = 0.0f; }, kCalibrationMessage},
                    Spoilt{"NegativeFocalLength", [](auto& c) { c.fy = -1.0f; }, kCalibrationMessage},
                    Spoilt{"NaNFocalLength", [](auto& c) { c.fx = kNaN; }, kCalibrationMessage},
                    Spoilt{"InfinitePrincipalPoint", [](auto& c) { c.cx = kInfinity; }, kCalibrationMessage},
                    Spoilt{"NaNPrincipalPoint", [](auto& c) { c.cy = kNaN; }, kCalibrationMessage},
                    Spoilt{"NaNRadial", [](auto& c) { c.k3 = kNaN; }, kCoefficientsMessage},
                    Spoilt{"InfiniteRadial", [](auto& c) { c.k1 = -kInfinity; }, kCoefficientsMessage},
                    Spoilt{"NaNTangential", [](auto& c) { c.p2 = kNaN; }, kCoefficientsMessage},
                    Spoilt{"BothSpoilt", [](auto& c) { c.width = 0, c.p1 = kNaN; }, kCalibrationMessage}),
    [](const auto& info) { return std::string(info.param.name); });

// A block whose read fails, and the message naming it.
struct Unreadable {
  // Register whose 2-byte read stalls once; each case fails one block.
  uint32_t reg;
  const char* message;
};

class UnreadableIntrinsics : public SensorIdentity, public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableIntrinsics, FailsNamingTheBlockAndLeavesTheRecord) {
  OpenUcb();
  PokeIntrinsics(GoodCalibration());
  testsupport::PlanI2cFaults("ucb")->Add({winsim::I2cRequest::ToRegister(kMcuAddress, GetParam().reg, 2),
                                          winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  ZkIntrinsics intrinsics{};
  // Sentinels 11 and 7, with fx left at 0, show that a failed block read writes nothing into the
  // record, not even the marker.
  intrinsics.width = 11;
  intrinsics.marker = 7;
  EXPECT_EQ(ZkGetIntrinsics(ucb_, intrinsics), -1);
  // The message follows the "] " that closes the log line's prefix.
  EXPECT_TRUE(log_.Has(std::string("] ") + GetParam().message)) << GetParam().message;
  EXPECT_EQ(intrinsics.width, 11);
  EXPECT_EQ(intrinsics.marker, 7);
  EXPECT_EQ(intrinsics.fx, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnreadableIntrinsics,
                         testing::Values(Unreadable{0x4800, "Failed to read resolution information."},
                                         Unreadable{0x4804, "Failed to read focal length information."},
                                         Unreadable{0x480C, "Failed to read principal point information."},
                                         Unreadable{0x4814, "Failed to read radial dist coef information."},
                                         Unreadable{0x4820, "Failed to read tangential dist coef information."}));

TEST_F(SensorIdentity, IntrinsicsAreRefusedSilentlyByAnImageProcessorModule) {
  OpenUca();
  // An image-processor module refuses all three calibration exports with -1 and without adding a
  // log line, which sets it apart from the webcam's refusal.
  const std::size_t linesBefore = log_.Lines().size();
  ZkIntrinsics intrinsics{};
  intrinsics.width = 5;
  EXPECT_EQ(ZkGetIntrinsics(uca_, intrinsics), -1);
  EXPECT_EQ(intrinsics.width, 5);
  // A plausible nonzero record is refused as well, so the refusal comes from the module family and
  // not from the values written.
  EXPECT_EQ(ZkWriteIntrinsics(uca_, ZkIntrinsics{1920, 1080, 1.0f, 1.0f, 0.0f, 0.0f, 1, 0, 0, 0, 0, 0}), -1);
  EXPECT_EQ(ZkWriteIntrinsicsFromBinary(uca_, "calibration.bin"), -1);
  EXPECT_EQ(log_.Lines().size(), linesBefore);
}

// This world's module has no flash and so no bootloader to take the block, and "none.bin" does not exist: both
// writes fail after an error line.
TEST_F(SensorIdentity, CalibrationWritesFailWithAnErrorLine) {
  OpenUcb();
  // Each write is checked against its own line count, so the error line of the first cannot
  // satisfy the second.
  for (const auto& write : {std::function<int()>([&] { return ZkWriteIntrinsics(ucb_, ZkIntrinsics{}); }),
                            std::function<int()>([&] { return ZkWriteIntrinsicsFromBinary(ucb_, "none.bin"); })}) {
    const std::size_t opened = log_.Lines().size();
    EXPECT_EQ(write(), -1);
    const std::vector<LogLine> lines = NewLines(opened);
    // Lines other than errors may accompany the failure; only the presence of at least one
    // error-level line is required.
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const LogLine& line) { return line.level == ZK_LOG_LEVEL_ERROR; }));
  }
}

}  // namespace
