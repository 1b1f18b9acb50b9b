// The microcontroller cameras through the exports against the simulated module: the register map's round trips and
// worked values, range refusals, trigger mode, resets, eHDR in the extended space, the bootloader-mode byte and the
// IMU of the UCC cameras.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "ZkUCBCamera.h"
#include "support/ModuleCameraTest.h"
#include "support/SourceLine.h"

namespace {

using testsupport::kMcuAddress;
using winsim::Blob;

// Product id that puts the camera on the eHDR path. The default Open uses 0x00C3, and there the
// eHDR tests expect a refusal.
constexpr uint16_t kEhdrPid = 0x0821;

class UCBCamera : public RegisterMapTest {
 protected:
  // The config text assigns each product name to its family section. The fixture watches module
  // "ucb" at kMcuAddress, which is the module Peek, Poke and the tunnel-frame checks look at.
  UCBCamera() : RegisterMapTest("[UCB]\nproducts = SimCam UB\n[UCC]\nproducts = SimCam UC\n", "ucb", kMcuAddress) {}

  // The world's only camera, a UCB module camera (or UCC by `name`), opened.
  std::shared_ptr<ZkCamera> Open(const std::wstring& name = L"SimCam UB100", uint16_t pid = 0x00C3,
                                 std::optional<uint32_t> imuReadyAfterReads = 0) {
    // The firmware tuples are {24,7,3,1} and {24,7,1,1}. The auto-gain test opens with the first
    // one lowered to {24,7,3,0} to show that the feature depends on both.
    winsim::SimCamera camera = testsupport::UcbModuleCamera(
        "ucb", {24, 7, 3, 1}, winsim::BootHeaderBytes(testsupport::HeaderV3()), {24, 7, 1, 1}, 0, pid, name);
    // How many status reads pass before the microcontroller reports the IMU ready: 0 means at
    // once, and nullopt means never, which the timeout test relies on.
    camera.extensionUnit->i2cDevices[0].microcontroller->imuReadyAfterReads = imuReadyAfterReads;
    return OpenCamera(camera);
  }
};

class UCBRoundTrip : public UCBCamera, public testing::WithParamInterface<RoundTrip> {};

// Each case writes through the exports, checks the register bytes directly, then reads the value
// back through the exports.
TEST_P(UCBRoundTrip, WritesTheRegisterAndReadsItBack) {
  Open();
  ExpectRoundTrip(GetParam());
}

// Each row holds the property, the value set, the register, its exact bytes and the value read
// back. Multi-byte values are big-endian: 6500 is 0x1964, 70000 is 0x00011170, 1000000 is
// 0x000F4240 and gain 200 is 0xC8. The Bottom and Top rows pin the ends of each range.
INSTANTIATE_TEST_SUITE_P(
    Controls, UCBRoundTrip,
    testing::Values(
        RoundTrip{"Brightness", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, 5, 0x313E, {0x18, 0x00}, 5},
        RoundTrip{"ContrastNegative", ZK_ISP_IMAGE_PROPERTIES_CONTRAST, -20, 0x3144, {0x30, 0x00}, -20},
        RoundTrip{"ContrastHigh", ZK_ISP_IMAGE_PROPERTIES_CONTRAST, 40, 0x3144, {0x90, 0x00}, 40},
        RoundTrip{"ContrastTop", ZK_ISP_IMAGE_PROPERTIES_CONTRAST, 50, 0x3144, {0xA0, 0x00}, 50},
        RoundTrip{"Saturation", ZK_ISP_IMAGE_PROPERTIES_SATURATION, 15, 0x314A, {0x18, 0x00}, 15},
        RoundTrip{"WhiteBalanceMode", ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE, 0, 0x3136, {0x00, 0x07}, 0},
        RoundTrip{"WhiteBalanceTemperature",
                  ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE,
                  6500,
                  0x3138,
                  {0x19, 0x64},
                  6500},
        RoundTrip{"ExposureModeManual", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 1, 0x3116, {0x00, 0x0C}, 1},
        RoundTrip{"ExposureModeAutoGain", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 2, 0x3116, {0x00, 0x09}, 2},
        RoundTrip{"Exposure", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 70000, 0x3118, {0x00, 0x01, 0x11, 0x70}, 70000},
        RoundTrip{"ExposureMinimum", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, 100, 0x310C, {0, 0, 0, 100}, 100},
        RoundTrip{"ExposureMaximum",
                  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM,
                  1000000,
                  0x3110,
                  {0x00, 0x0F, 0x42, 0x40},
                  1000000},
        RoundTrip{"Gain", ZK_ISP_IMAGE_PROPERTIES_GAIN, 200, 0x3124, {0x00, 0xC8}, 200},
        RoundTrip{"Gamma", ZK_ISP_IMAGE_PROPERTIES_GAMMA, 22, 0x3150, {0x23, 0x33}, 22},
        RoundTrip{"SharpnessBottom", ZK_ISP_IMAGE_PROPERTIES_SHARPNESS, -20, 0x315C, {0x00, 0x00}, -20},
        RoundTrip{"BacklightBottom", ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION, -150, 0x3130, {0x00, 0x00}, -150},
        RoundTrip{"BacklightTop", ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION, 150, 0x3130, {0x1E, 0x00}, 150},
        RoundTrip{"SpecialEffects", ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS, 4, 0x3164, {0x00, 0x0F}, 4},
        RoundTrip{"Denoise", ZK_ISP_IMAGE_PROPERTIES_DENOISE, 10, 0x3156, {0x30, 0x00}, 10},
        RoundTrip{"Flip", ZK_ISP_IMAGE_PROPERTIES_FLIP, 3, 0x3162, {0x00, 0x03}, 3},
        RoundTrip{"Pan", ZK_ISP_IMAGE_PROPERTIES_PAN, 5, 0x316E, {0x00, 0x80}, 5},
        RoundTrip{"Tilt", ZK_ISP_IMAGE_PROPERTIES_TILT, 10, 0x3170, {0x01, 0x00}, 10},
        RoundTrip{"DigitalZoom", ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM, 25, 0x3168, {0x02, 0x80}, 25},
        RoundTrip{"FlickMode", ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE, 2, 0x317C, {0x3C, 0x01}, 2},
        RoundTrip{"JPEGQuality", ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY, 85, 0x3180, {0x00, 0x55}, 85},
        RoundTrip{"TriggerMode", ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE, 2, 0x317A, {0x03, 0x82}, 2}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// One out-of-range setting together with the exact log line its refusal must produce.
struct Refusal {
  ZK_ISP_IMAGE_PROPERTIES property;
  int value;
  const char* message;
};

class UCBRefusal : public UCBCamera, public testing::WithParamInterface<Refusal> {};

// The range check must come before any I2C traffic, so not even a read may reach the module.
TEST_P(UCBRefusal, RefusesOutOfRangeWithoutTouchingTheModule) {
  Open();
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, GetParam().property, GetParam().value), -1);
  EXPECT_TRUE(testsupport::TunnelFrames("ucb").empty());
  EXPECT_TRUE(log_.Has(GetParam().message)) << GetParam().message;
}

// Each value sits one step outside the range named in its own message, e.g. gain 0 against 1 ~
// 255.
INSTANTIATE_TEST_SUITE_P(
    Ranges, UCBRefusal,
    testing::Values(Refusal{ZK_ISP_IMAGE_PROPERTIES_GAIN, 0, "Exposure Gain out of range: 0 (valid range: 1 ~ 255)"},
                    Refusal{ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE, 4,
                            "Trigger Mode out of range: 4 (valid range: 0 ~ 3)"},
                    Refusal{ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, 0,
                            "Exposure Minimum Time out of range: 0 (valid range: 1 ~ 1000000)"},
                    Refusal{ZK_ISP_IMAGE_PROPERTIES_FLIP, 4, "Flip out of range: 4 (valid range: 0 ~ 3)"},
                    Refusal{ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE, 2299,
                            "White Balance Temperature out of range: 2299 (valid range: 2300 ~ 15000)"}));

// 0x0382 reads back as mode 2 in the round trip, but 0x0384 matches no mode, and the getter
// returns 0 rather than failing.
TEST_F(UCBCamera, TriggerValuesOutsideTheBlockReadAsZero) {
  Open();
  Poke(0x317A, {0x03, 0x84});
  int value = -1, autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE, value, autoFlag), 0);
  EXPECT_EQ(value, 0);
}

// The exposure mode register decides the auto flag reported for exposure and gain, and a code with
// no table entry is not treated as an error.
TEST_F(UCBCamera, AutoFlagsFollowTheExposureModeAndUnknownModesGiveZero) {
  Open();
  Poke(0x3116, {0x00, 0x0C});  // manual
  int value = 0, autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, value, autoFlag), 0);
  EXPECT_EQ(autoFlag, 1);
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_GAIN, value, autoFlag), 0);
  EXPECT_EQ(autoFlag, 1);
  Poke(0x3116, {0x12, 0x34});  // no entry
  autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, value, autoFlag), 0);
  EXPECT_EQ(autoFlag, 0);
  // The value is preset to 77 to show that an unknown mode code leaves the output untouched while
  // still returning success.
  value = 77;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, value, autoFlag), 0);
  EXPECT_EQ(value, 77);
}

TEST_F(UCBCamera, CurrentGainAndExposureFollowTheSettings) {
  Open();
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 5000), 0);
  uint32_t exposure = 0;
  ASSERT_EQ(ZkGetCurrentExposure(camera_, exposure), 0);
  EXPECT_EQ(exposure, 5000u);
  uint8_t gain = 0;
  ASSERT_EQ(ZkGetCurrentGain(camera_, gain), 0);
  EXPECT_EQ(gain, 1);  // a gain register of 0 reads as 1
  ASSERT_EQ(ZkSetMaxFPS(camera_, 25), 0);
  // 25 fps is stored as a 16-bit big-endian word at 0x310A.
  EXPECT_EQ(Peek(0x310A), (Blob{0x00, 25}));
  ASSERT_EQ(ZkSetThroughPut(camera_, 0xABCD), 0);
  uint16_t throughput = 0;
  ASSERT_EQ(ZkGetThroughPut(camera_, throughput), 0);
  EXPECT_EQ(throughput, 0xABCD);
}

TEST_F(UCBCamera, ResetsAreRefusedInStandbyAndSetTheirBitWhileWorking) {
  Open();
  ExpectResetsRefusedInStandby();
  Poke(0x3176, {0x01, 0x00});  // working
  // The word is seeded with bit 0x0100 clear, so the write that follows shows which bit the reset
  // sets.
  Poke(0x3184, {0x40, 0x12});
  winsim::ClearBridgeRequests("ucb");
  ASSERT_EQ(ZkResetTimestamp(camera_), 0);
  const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
  ASSERT_EQ(frames.size(), 3u);  // work mode read, 0x3184 read, 0x3184 write
  // The write frame carries address 0x3184, length 2 and 0x4112. That is the seeded 0x4012 with
  // 0x0100 set, so the reset is a read-modify-write that keeps the other bits.
  EXPECT_EQ(Blob(frames[2].begin(), frames[2].begin() + 8), (Blob{0x90, 0x02, 0x31, 0x84, 0x00, 0x02, 0x41, 0x12}));
  EXPECT_EQ(Peek(0x3184), (Blob{0x40, 0x12}));  // the module clears the bit it acted on
  float seconds = -1;
  // After the reset the timestamp restarts near zero, so it stays under five seconds.
  ASSERT_EQ(ZkGetTimestamp(camera_, seconds), 0);
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LT(seconds, 5.0f);
}

TEST_F(UCBCamera, ExposureFailsWhenAHalfIsNotWritten) {
  Open();
  // Only the two-byte write to 0x3118, the high half of the exposure, stalls, and only once.
  testsupport::PlanI2cFaults("ucb")->Add(
      {winsim::I2cRequest::ToRegister(kMcuAddress, 0x3118, 2), winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 5000), -1);
  // 0x1388 is 5000, so the two halves go out as separate writes, and one failing does not undo the
  // other.
  EXPECT_EQ(Peek(0x311A), (Blob{0x13, 0x88}));  // the low half still went out
}

TEST_F(UCBCamera, ExposureModeAutoGainNeedsBothFirmwareVersions) {
  OpenCamera(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, {}, {24, 7, 1, 1}));
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 2), -1);
  EXPECT_TRUE(log_.Has("UVC version not support AE mode AUTO_GAIN"));
  // The refusal happens before any write, so the mode register keeps its zero.
  EXPECT_EQ(Peek(0x3116), (Blob{0x00, 0x00}));
}

TEST_F(UCBCamera, EhdrThroughTheExtendedSpace) {
  Open(L"SimCam UB100", kEhdrPid);
  // Mode 1 goes out as one padded 256-byte frame with the four-byte address 0xF00052DE, length 2
  // and data 0x7FFF.
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, 1), 0);
  const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 256u);
  EXPECT_EQ(Blob(frames[0].begin(), frames[0].begin() + 10),
            (Blob{0x90, 0x04, 0xF0, 0x00, 0x52, 0xDE, 0x00, 0x02, 0x7F, 0xFF}));
  EXPECT_EQ(winsim::PeekModule("ucb", kMcuAddress, 0xF00052DE, 2), (Blob{0x7F, 0xFF}));
  int value = -1, autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, value, autoFlag), 0);
  EXPECT_EQ(value, 1);

  // 0x0005 matches no eHDR mode, so the read fails and logs the raw word.
  winsim::PokeModule("ucb", kMcuAddress, 0xF00052DE, Blob{0x00, 0x05});
  EXPECT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, value, autoFlag), -1);
  EXPECT_TRUE(log_.Has("Invalid eHDR mode value: 0x0005"));

  // A ratio maximum of 128 is stored as 0x7FFF and still reads back as 128.
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX, 128), 0);
  EXPECT_EQ(winsim::PeekModule("ucb", kMcuAddress, 0xF00071EE, 2), (Blob{0x7F, 0xFF}));
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX, value, autoFlag), 0);
  EXPECT_EQ(value, 128);

  winsim::PokeModule("ucb", kMcuAddress, 0xF00071EA, Blob{0xC0, 0x10});  // max number 2, min 0, other bits set
  // The minimum is checked against the maximum field already in the register before anything is
  // written.
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM, 3), -1);
  EXPECT_TRUE(log_.Has("eHDR Exposure Min Number can't set value 3 upper than eHDR Exposure Max Number value 2"));
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM, 2), 0);
  // Only the minimum field changes, from 0xC010 to 0xC012, and the other set bits survive.
  EXPECT_EQ(winsim::PeekModule("ucb", kMcuAddress, 0xF00071EA, 2), (Blob{0xC0, 0x12}));
}

TEST_F(UCBCamera, EhdrAtmMaxClampsAndReadsBack) {
  Open(L"SimCam UB100", kEhdrPid);
  auto* ucb = dynamic_cast<ZkUCBCamera*>(camera_.get());
  ASSERT_NE(ucb, nullptr);
  // 8.0 does not fit, so it clamps to 0x7FFF.
  ASSERT_EQ(ucb->SeteHDRAtmMax(8.0), 0);
  EXPECT_EQ(winsim::PeekModule("ucb", kMcuAddress, 0xF0005342, 2), (Blob{0x7F, 0xFF}));
  double value = 0;
  int autoFlag = -1;
  ASSERT_EQ(ucb->GeteHDRAtmMax(value, autoFlag), 0);
  // 0x7FFF / 4096 = 32767 / 4096 = 7.999755859375, which shows the register holds 12 fractional
  // bits.
  EXPECT_EQ(value, 7.999755859375);
}

// The family's ATM weight check, written from its data without a blank after the prefix, at the line of its call.
TEST_F(UCBCamera, EhdrAtmWeightCheckHasNoBlank) {
  Open(L"SimCam UB100", kEhdrPid);
  // The first address is the ATM max register that the previous test reads at 0xF0005342.
  ExpectAtmWeightAboveMaxRefused(0xF0005342, 0xF000532E);
  // The marker text names the source line where the eHDR family writes this message.
  ExpectWrittenAtCall(log_, ZK_LOG_LEVEL_ERROR,
                      "[ZkUCBCamera::SeteHDRAtmWeight][#]eHDR ATM Weight (3) cannot exceed eHDR ATM Max (2)",
                      "sdk/families/ZkZelkorCameraeHDR.cpp", "atmWeightExceeds");
}

TEST_F(UCBCamera, EhdrRefusedWhereUnsupported) {
  // The default product id 0x00C3 lacks eHDR, so the getter refuses before any frame is sent.
  Open();
  int value = 0, autoFlag = 0;
  EXPECT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT, value, autoFlag), -1);
  EXPECT_TRUE(log_.Has("eHDR ATM Weight is not supported on this device."));
  EXPECT_TRUE(testsupport::TunnelFrames("ucb").empty());
}

TEST_F(UCBCamera, BootloaderModeByte) {
  Open();
  auto* ucb = dynamic_cast<ZkUCBCamera*>(camera_.get());
  ASSERT_NE(ucb, nullptr);
  // The bootloader-mode byte lives in the bridge state rather than in a module register, and the
  // getter reads it back from there.
  ASSERT_EQ(ucb->SetBSLMode(1), 0);
  EXPECT_EQ(winsim::BridgeStateOf("ucb").bootloaderMode, 1);
  uint8_t mode = 0;
  ASSERT_EQ(ucb->GetBSLMode(mode), 0);
  EXPECT_EQ(mode, 1);
}

// The IMU of the UCC cameras.
class UCCImu : public UCBCamera {
 protected:
  // The UC100 with product id 0x00C5 selects the UCC path; readyAfter goes through unchanged to
  // the simulated microcontroller.
  std::shared_ptr<ZkCamera> OpenUcc(std::optional<uint32_t> readyAfter = 0) {
    return Open(L"SimCam UC100", 0x00C5, readyAfter);
  }
};

TEST_F(UCCImu, EnableWritesTheModeAndWaitsForReady) {
  // The IMU reports ready on the third status read, so the enable call's polling succeeds.
  OpenUcc(3);
  ASSERT_EQ(ZkEnableIMUMode(camera_, static_cast<ZK_IMU_MODE>(1)), 0);
  // Mode 1 writes 0x0001 to 0x5000, and reboot with mode 2 writes 0x0008.
  EXPECT_EQ(Peek(0x5000), (Blob{0x00, 0x01}));
  ASSERT_EQ(ZkRebootIMUMode(camera_, static_cast<ZK_IMU_MODE>(2)), 0);
  EXPECT_EQ(Peek(0x5000), (Blob{0x00, 0x08}));
}

TEST_F(UCCImu, EnableTimesOutAfterElevenRetries) {
  // The IMU never reports ready, so every poll fails.
  OpenUcc(std::nullopt);
  EXPECT_EQ(ZkEnableIMUMode(camera_, static_cast<ZK_IMU_MODE>(1)), -1);
  EXPECT_TRUE(log_.Has("IMU disable check failed after 11 retries"));
  // The twelve reads are the first check plus the eleven retries named in the log.
  EXPECT_EQ(testsupport::TunnelFrames("ucb").size(), 13u);  // one write, twelve reads
  // Reboot goes through the same enable step, so it fails too and logs its own message.
  EXPECT_EQ(ZkRebootIMUMode(camera_, static_cast<ZK_IMU_MODE>(1)), -1);
  EXPECT_TRUE(log_.Has("Failed to enable IMU."));
}

TEST_F(UCCImu, ReadsConvertTheGroups) {
  OpenUcc();
  // The accelerometer group is 12 bytes at 0x5002, and its raw x is 0xFFFF.
  Poke(0x5002, {0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  // The gyroscope group starts at 0x500E, and its raw x is 0x0064, i.e. 100.
  Poke(0x500E, {0x00, 0x00, 0x00, 0x64, 0, 0, 0, 0, 0, 0, 0, 0});
  Poke(0x501A, {0x00, 0x00, 0xFF, 0x00});
  // ISPU x is stored as a little-endian IEEE float, and 0x3F800000 is 1.0.
  Poke(0x5036, {0x00, 0x00, 0x80, 0x3F});
  // The selection word is seeded with 0xA5F0, so each read's write shows which bits it changes.
  Poke(0x5034, {0xA5, 0xF0});
  std::vector<float> acc;
  ASSERT_EQ(ZkGetIMUAccData(camera_, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(2)), 0);
  // An accelerometer read with selection 2 rewrites only the low bits, turning 0xA5F0 into 0xA5F2.
  EXPECT_EQ(Peek(0x5034), (Blob{0xA5, 0xF2}));
  ASSERT_EQ(ZkGetIMUAccData(camera_, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(0)), 0);
  ASSERT_EQ(acc.size(), 6u);
  // Raw -1 times 0.244, the 8 × 0.0305 scale seen in the self-test, gives -0.244 as a float.
  EXPECT_EQ(static_cast<double>(acc[0]), -0.24400000274181366);
  std::vector<float> gyr;
  ASSERT_EQ(ZkGetIMUGyrData(camera_, gyr, static_cast<ZK_IMU_SELF_TEST_MODE>(2)), 0);
  // A gyroscope read with selection 2 leaves 0xA5FC in the selection word.
  EXPECT_EQ(Peek(0x5034), (Blob{0xA5, 0xFC}));
  // 100 counts times 0.061 gives 6.1 as a float.
  EXPECT_EQ(static_cast<double>(gyr[0]), 6.099999904632568);
  float celsius = 0;
  ASSERT_EQ(ZkGetIMUTemperature(camera_, celsius), 0);
  EXPECT_EQ(celsius, 24.0f);
  ZkImuIspu ispu{};
  ASSERT_EQ(ZkGetISPUData(camera_, ispu), 0);
  EXPECT_EQ(ispu.x, 1.0f);
  float seconds = -1;
  ASSERT_EQ(ZkGetIMUSensorTime(camera_, seconds), 0);
  // Sensor time comes back as a count of seconds and can't be negative.
  EXPECT_GE(seconds, 0.0f);
}

TEST_F(UCCImu, SelectionThreeIsRefusedWithoutWriting) {
  OpenUcc();
  // The output vector is preset to {9.0} to prove that a refused read leaves it unchanged.
  std::vector<float> acc{9.0f};
  // Selections 3 and 7 are refused for both sensors and for the self-test.
  EXPECT_EQ(ZkGetIMUAccData(camera_, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(3)), -1);
  EXPECT_EQ(ZkGetIMUGyrData(camera_, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(7)), -1);
  EXPECT_EQ(ZkEnableIMUSelfTestMode(camera_, static_cast<ZK_IMU_SELF_TEST_MODE>(3)), -1);
  EXPECT_EQ(acc, std::vector<float>{9.0f});
  EXPECT_TRUE(log_.Has("The IMU Data is not allowed to retrieved."));
  // Every frame sent here must be a read, shown by the low bit of its first byte being set, so the
  // refused calls never write the selection word.
  for (const Blob& frame : testsupport::TunnelFrames("ucb")) EXPECT_EQ(frame[0] & 1, 1) << "a write was sent";
}

TEST_F(UCCImu, RefusalIsWrittenAtEachOfItsCalls) {
  OpenUcc();
  std::vector<float> acc;
  EXPECT_EQ(ZkGetIMUAccData(camera_, acc, static_cast<ZK_IMU_SELF_TEST_MODE>(3)), -1);
  EXPECT_EQ(ZkEnableIMUSelfTestMode(camera_, static_cast<ZK_IMU_SELF_TEST_MODE>(3)), -1);
  // Each refusing method writes its own warning, tagged with its name and located at the source
  // line containing "kRefused);".
  for (const char* tag : {"ZkUCBCamera::GetIMUAccData", "ZkUCBCamera::EnableIMUSelfTestMode"}) {
    ExpectWrittenAtCall(log_, ZK_LOG_LEVEL_WARN,
                        std::string("[") + tag + "][#] The IMU Data is not allowed to retrieved.",
                        "sdk/families/ZkUCBCameraIMU.cpp", "kRefused);");
  }
}

TEST_F(UCCImu, SelfTestWritesTheWordAndReadsTheBlock) {
  OpenUcc();
  // Self-test selection 2 writes 0x000E to 0x5034.
  ASSERT_EQ(ZkEnableIMUSelfTestMode(camera_, static_cast<ZK_IMU_SELF_TEST_MODE>(2)), 0);
  EXPECT_EQ(Peek(0x5034), (Blob{0x00, 0x0E}));
  // The self-test result is a 50-byte block at 0x5002, with acceleration first and gyro twelve
  // bytes later.
  Blob block(50, 0);
  block[3] = 0x64;  // gyr x at 12 below, acc x here
  block[15] = 0x64;
  // With 7 in the last byte, the block counts as complete on the first read.
  block[49] = 7;
  Poke(0x5002, block);
  IMUSelfTest result{};
  ASSERT_EQ(ZkGetIMUSelfTestData(camera_, result), 0);
  // Raw 100 times 8 times 0.0305 gives 24.4, computed in float just as the expected value is.
  EXPECT_EQ(result.accX, 100.0f * 8.0f * 0.0305f);
  EXPECT_EQ(static_cast<double>(result.gyrX), 6.099999904632568);
}

TEST_F(UCCImu, SelfTestBlockNotDoneIsReadAgain) {
  OpenUcc();
  // Only four bytes are poked, so the block's last byte stays zero.
  Poke(0x5002, Blob{0x00, 0x00, 0xFF, 0xFF});
  IMUSelfTest result{};
  ASSERT_EQ(ZkGetIMUSelfTestData(camera_, result), 0);
  // The two frames are two reads of the block. The first, with its last byte zero, is read again,
  // and the call still succeeds using the values it got.
  EXPECT_EQ(testsupport::TunnelFrames("ucb").size(), 2u);
  EXPECT_EQ(static_cast<double>(result.accX), -0.24400000274181366);
}

TEST_F(UCCImu, NotSupportedOnOtherProducts) {
  // The default UB100 has no IMU, so the calls are refused before any frame reaches the module.
  Open();
  float celsius = 0;
  EXPECT_EQ(ZkGetIMUTemperature(camera_, celsius), -1);
  EXPECT_TRUE(log_.Has("Get IMU Temperature is not supported on this device."));
  EXPECT_EQ(ZkEnableIMUMode(camera_, static_cast<ZK_IMU_MODE>(1)), -1);
  EXPECT_TRUE(testsupport::TunnelFrames("ucb").empty());
}

}  // namespace
