// The AP1302 cameras through the exports against the simulated AP1302: the register map's round trips and worked
// values, range refusals, the AUTO_GAIN gate, counters and their resets, eHDR by product, the image sensor's
// registers behind the transfer engine, its unique identifier, and the raw register exports.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"
#include "support/ModuleCameraTest.h"
#include "support/SourceLine.h"
#include "support/TwoHandles.h"
#include "support/eHDRTestProducts.h"

namespace {

[[maybe_unused]] testing::Environment* const kEhdrProducts = testing::AddGlobalTestEnvironment(new eHDRTestProducts);

using testsupport::kImageProcessorAddress;
using winsim::Blob;

constexpr std::array<uint8_t, 4> kBridge = {24, 7, 3, 1};

class UCACamera : public RegisterMapTest {
 protected:
  UCACamera() : RegisterMapTest("[UCA]\nproducts = SimCam UA\n", "uca", kImageProcessorAddress) {}

  // The world's only camera, a UCA camera, opened.
  void Open(std::array<uint8_t, 4> bridge = kBridge, uint16_t pid = 0x00F3, const Blob& header = {}) {
    OpenCamera(testsupport::UcaModuleCamera("uca", bridge, header, pid));
  }
  // A UCA camera whose image processor is `processor`.
  void OpenWith(const winsim::SimAP1302& processor, const Blob& header = {}) {
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", kBridge, header);
    camera.extensionUnit->i2cDevices[0].ap1302 = processor;
    OpenCamera(camera);
  }
  // A UCA camera whose one sensor is in standby, behind a version-3 header with no fixed identifier, so the unique
  // identifier comes from the sensor's fuse words.
  void OpenWithSleepingSensor(uint8_t sid = 0x20, uint16_t chipId = 0x0F56, uint16_t fuseBase = 0x34C0) {
    winsim::SimBootHeader header = testsupport::HeaderV3();
    header.fixChecksum = 0xFFFF;
    winsim::SimAP1302 processor;
    processor.standby = true;
    processor.sensors = {testsupport::ImageSensor(sid, chipId, fuseBase)};
    OpenWith(processor, winsim::BootHeaderBytes(header));
  }

  // The processor registers the camera wrote through selector 5, in order, as (register, value).
  std::vector<std::pair<uint16_t, uint16_t>> Writes() {
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) {
      if (request.selector == 5 && request.request == 0x01 && request.bytes[0] == 0x00) {
        writes.emplace_back(request.bytes[1] << 8 | request.bytes[2], request.bytes[3] << 8 | request.bytes[4]);
      }
    }
    return writes;
  }
  // How many requests gave up waiting for the module bus.
  std::size_t GiveUps() const {
    std::size_t giveUps = 0;
    for (const LogLine& line : log_.Lines()) {
      giveUps += LogCapture::EndsWith(line.text, "Module bus busy: another request has not returned within 1000 ms");
    }
    return giveUps;
  }
  // How many times the camera read processor register `reg` through selector 5.
  std::size_t Reads(uint16_t reg) {
    std::size_t reads = 0;
    for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) {
      const Blob record = {0x01, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0x00, 0x00};
      if (request.selector == 5 && request.request == 0x01 && request.bytes == record) ++reads;
    }
    return reads;
  }
};

TEST_F(UCACamera, RegisterRequestRecords) {
  Open();
  ASSERT_EQ(ZkAP1302I2CWrite(camera_, 0x5006, 0xC800), 0);
  uint16_t value = 0;
  ASSERT_EQ(ZkAP1302I2CRead(camera_, 0x5006, value), 0);
  EXPECT_EQ(value, 0xC800);
  const std::vector<winsim::BridgeRequest> requests = winsim::BridgeRequests("uca");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (winsim::BridgeRequest{5, 0x01, 5, {0x00, 0x50, 0x06, 0xC8, 0x00}, true}));
  EXPECT_EQ(requests[1], (winsim::BridgeRequest{5, 0x01, 5, {0x01, 0x50, 0x06, 0x00, 0x00}, true}));
  EXPECT_EQ(requests[2], (winsim::BridgeRequest{5, 0x81, 5, {0x01, 0x50, 0x06, 0xC8, 0x00}, true}));
}

class UCARoundTrip : public UCACamera, public testing::WithParamInterface<RoundTrip> {};

TEST_P(UCARoundTrip, WritesTheRegisterAndReadsItBack) {
  Open({24, 7, 3, 1}, 0x0821);
  ExpectRoundTrip(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, UCARoundTrip,
    testing::Values(
        RoundTrip{"BrightnessHalf", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, 5, 0x7000, {0x08, 0x00}, 5},
        RoundTrip{"BrightnessMinusHalf", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, -5, 0x7000, {0xF8, 0x00}, -5},
        RoundTrip{"Contrast", ZK_ISP_IMAGE_PROPERTIES_CONTRAST, -20, 0x7002, {0xE0, 0x00}, -20},
        RoundTrip{"Saturation", ZK_ISP_IMAGE_PROPERTIES_SATURATION, 15, 0x7006, {0x18, 0x00}, 15},
        RoundTrip{"Gamma", ZK_ISP_IMAGE_PROPERTIES_GAMMA, 22, 0x700A, {0x23, 0x33}, 22},
        RoundTrip{"Denoise", ZK_ISP_IMAGE_PROPERTIES_DENOISE, 10, 0x700C, {0x10, 0x00}, 10},
        RoundTrip{"Sharpness", ZK_ISP_IMAGE_PROPERTIES_SHARPNESS, -20, 0x7010, {0xE0, 0x00}, -20},
        RoundTrip{"BacklightNegative", ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION, -15, 0x501A, {0xFE, 0x80}, -15},
        RoundTrip{"BacklightTop", ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION, 150, 0x501A, {0x0F, 0x00}, 150},
        RoundTrip{"DigitalZoom", ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM, 25, 0x1010, {0x02, 0x80}, 25},
        RoundTrip{"Pan", ZK_ISP_IMAGE_PROPERTIES_PAN, 5, 0x118C, {0x00, 0x80}, 5},
        RoundTrip{"Tilt", ZK_ISP_IMAGE_PROPERTIES_TILT, 10, 0x118E, {0x01, 0x00}, 10},
        RoundTrip{"Flip", ZK_ISP_IMAGE_PROPERTIES_FLIP, 3, 0x100C, {0x00, 0x03}, 3},
        RoundTrip{"SpecialEffects", ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS, 4, 0x1016, {0x00, 0x0F}, 4},
        RoundTrip{"JPEGQuality", ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY, 90, 0x1018, {0x44, 0x5A}, 90},
        RoundTrip{"FlickMode", ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE, 2, 0x5440, {0x3C, 0x01}, 2},
        RoundTrip{"ExposureModeManual", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 1, 0x5002, {0x02, 0x9C}, 1},
        RoundTrip{"Gain", ZK_ISP_IMAGE_PROPERTIES_GAIN, 200, 0x5006, {0xC8, 0x00}, 200},
        RoundTrip{"Exposure", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 70000, 0x500C, {0x00, 0x01, 0x11, 0x70}, 70000},
        RoundTrip{"ExposureMinimum", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, 100, 0x2024, {0, 0, 0, 100}, 100},
        RoundTrip{"ExposureMaximum",
                  ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM,
                  1000000,
                  0x2028,
                  {0x00, 0x0F, 0x42, 0x40},
                  1000000},
        RoundTrip{"WhiteBalanceMode", ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE, 1, 0x5100, {0x11, 0x5F}, 1},
        RoundTrip{"WhiteBalanceTemperature",
                  ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE,
                  6500,
                  0x510A,
                  {0x19, 0x64},
                  6500},
        RoundTrip{"EhdrMode", ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, 1, 0x52DE, {0x7F, 0xFF}, 1},
        RoundTrip{"EhdrRatioMax", ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX, 128, 0x71EE, {0x7F, 0xFF}, 128},
        RoundTrip{"EhdrAtmWeight", ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT, 0, 0x532E, {0x00, 0x00}, 0}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

struct Refusal {
  const char* name;
  ZK_ISP_IMAGE_PROPERTIES property;
  int value;
  const char* message;
};

class UCARefusal : public UCACamera, public testing::WithParamInterface<Refusal> {};

TEST_P(UCARefusal, RefusesOutOfRangeWithoutTouchingTheModule) {
  Open({24, 7, 3, 1}, 0x0821);
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, GetParam().property, GetParam().value), -1);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(testsupport::TunnelFrames("uca").empty());
  EXPECT_TRUE(log_.Has(GetParam().message)) << GetParam().message;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, UCARefusal,
    testing::Values(Refusal{"Gain", ZK_ISP_IMAGE_PROPERTIES_GAIN, 0, "Gain out of range: 0 (valid range: 1 ~ 255)"},
                    Refusal{"Flip", ZK_ISP_IMAGE_PROPERTIES_FLIP, 4, "Flip out of range: 4 (valid range: 0 ~ 3)"},
                    Refusal{"ExposureMinimum", ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, 0,
                            "Exposure Time out of range: 0 (valid range: 1 ~ 1000000)"},
                    Refusal{"WhiteBalanceTemperature", ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE, 2299,
                            "White Balance Temperature out of range: 2299 (valid range: 2300 ~ 15000)"},
                    Refusal{"Brightness", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, 11,
                            "Brightness out of range: 1.1 (valid range: -1 ~ 1)"},
                    Refusal{"SpecialEffects", ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS, 5,
                            "Special Effects out of range: 5 (valid range: 0 ~ 4)"},
                    Refusal{"EhdrMode", ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, 2,
                            "eHDR Mode out of range: 2 (valid range: 0 ~ 1)"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(UCACamera, ModeTablesCompareTheirBitsAndUnknownModesLeaveTheValue) {
  Open();
  Poke(0x5100, {0x11, 0x57});
  int value = -1, autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE, value, autoFlag), 0);
  EXPECT_EQ(value, 0);
  Poke(0x5440, {0x12, 0x34});
  value = 77;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE, value, autoFlag), 0);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(autoFlag, 0);
}

struct AutoFlagCase {
  const char* name;
  Blob exposureMode;
  int exposure;  // the autoFlag of each getter
  int limits;
  int gain;
};

class UCAAutoFlag : public UCACamera, public testing::WithParamInterface<AutoFlagCase> {};

TEST_P(UCAAutoFlag, FollowsTheExposureModeAndIsZeroWithoutOne) {
  Open();
  Poke(0x5002, GetParam().exposureMode);
  const auto flagOf = [this](ZK_ISP_IMAGE_PROPERTIES property) {
    int value = 0, autoFlag = -1;
    EXPECT_EQ(ZkGetISPImageProcessing(camera_, property, value, autoFlag), 0);
    return autoFlag;
  };
  EXPECT_EQ(flagOf(ZK_ISP_IMAGE_PROPERTIES_EXPOSURE), GetParam().exposure);
  EXPECT_EQ(flagOf(ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM), GetParam().limits);
  EXPECT_EQ(flagOf(ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM), GetParam().limits);
  EXPECT_EQ(flagOf(ZK_ISP_IMAGE_PROPERTIES_GAIN), GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(Modes, UCAAutoFlag,
                         testing::Values(AutoFlagCase{"Auto", {0x02, 0x90}, 0, 1, 0},
                                         AutoFlagCase{"Manual", {0x02, 0x9C}, 1, 0, 1},
                                         AutoFlagCase{"AutoGain", {0x02, 0x99}, 0, 1, 1},
                                         AutoFlagCase{"NoEntry", {0x12, 0x34}, 0, 0, 0}),
                         [](const testing::TestParamInfo<AutoFlagCase>& info) { return info.param.name; });

TEST_F(UCACamera, WhiteBalanceTemperatureIsAutoUnderAutoWhiteBalance) {
  Open();
  Poke(0x5100, {0x11, 0x5F});
  int value = 0, autoFlag = -1;
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE, value, autoFlag), 0);
  EXPECT_EQ(autoFlag, 1);
  Poke(0x5100, {0x11, 0x53});  // no entry
  ASSERT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE, value, autoFlag), 0);
  EXPECT_EQ(autoFlag, 0);
}

TEST_F(UCACamera, AutoGainNeedsTheBridgeFirmware) {
  Open({24, 7, 3, 0});
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 2), -1);
  EXPECT_TRUE(log_.Has("UVC version not support AE mode AUTO_GAIN"));
  EXPECT_TRUE(Writes().empty());
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 1), 0);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x5002, 0x029C}}));
}

TEST_F(UCACamera, AutoGainSetsTheExposureOfTheFrameRate) {
  Open();
  Poke(0x2020, {30, 0x00});
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 2), 0);
  EXPECT_EQ(Writes(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0x500C, 0x0000}, {0x500E, 0x8235}, {0x5002, 0x0299}}));
  winsim::ClearBridgeRequests("uca");
  ASSERT_EQ(ZkSetMaxFPS(camera_, 25), 0);
  EXPECT_EQ(Writes(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0x500C, 0x0000}, {0x500E, 40000}, {0x2020, 0x1900}}));
  uint8_t fps = 0;
  ASSERT_EQ(ZkGetMaxFPS(camera_, fps), 0);
  EXPECT_EQ(fps, 25);
}

TEST_F(UCACamera, FrameRateZeroLeavesTheExposure) {
  Open();
  Poke(0x5002, {0x02, 0x99});
  ASSERT_EQ(ZkSetMaxFPS(camera_, 0), 0);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x2020, 0x0000}}));
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 2), 0);
  EXPECT_EQ(Peek(0x500C, 4), (Blob{0, 0, 0, 0}));
  Poke(0x5002, {0x02, 0x9C});
  winsim::ClearBridgeRequests("uca");
  ASSERT_EQ(ZkSetMaxFPS(camera_, 30), 0);  // not AUTO_GAIN: the exposure stays
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x2020, 0x1E00}}));
}

TEST_F(UCACamera, ExposureFailsWhenAHalfIsNotWritten) {
  Open();
  testsupport::PlanI2cFaults("uca")->Add({winsim::I2cRequest::ToRegister(kImageProcessorAddress, 0x500C, 2),
                                          winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 5000), -1);
  EXPECT_EQ(Peek(0x500E), (Blob{0x13, 0x88}));  // the low half still went out
  testsupport::PlanI2cFaults("uca")->Add({winsim::I2cRequest::ToRegister(kImageProcessorAddress, 0x2028, 2),
                                          winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM, 5000), -1);
  EXPECT_EQ(Peek(0x202A), (Blob{0x13, 0x88}));
}

TEST_F(UCACamera, CurrentValuesCountersAndThroughput) {
  Open();
  ASSERT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 5000), 0);
  uint32_t exposure = 0;
  ASSERT_EQ(ZkGetCurrentExposure(camera_, exposure), 0);
  EXPECT_EQ(exposure, 5000u);
  uint8_t gain = 0;
  ASSERT_EQ(ZkGetCurrentGain(camera_, gain), 0);
  EXPECT_EQ(gain, 1);  // a high byte of 0 reads as 1
  ASSERT_EQ(ZkSetThroughPut(camera_, 0x0123), 0);
  EXPECT_EQ(Peek(0x6132), (Blob{0x48, 0xC0}));
  uint16_t throughput = 0;
  ASSERT_EQ(ZkGetThroughPut(camera_, throughput), 0);
  EXPECT_EQ(throughput, 0x0123);
  Poke(0x0002, {0x2A, 0x00});
  uint8_t count = 0;
  ASSERT_EQ(ZkGetFrameCount(camera_, count), 0);
  EXPECT_EQ(count, 0x2A);
}

TEST_F(UCACamera, TimestampDecodesItsEightBytes) {
  Open();
  float seconds = -1;
  ASSERT_EQ(ZkGetTimestamp(camera_, seconds), 0);
  EXPECT_GE(seconds, 0.0f);
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Blob(frames[0].begin(), frames[0].begin() + 6), (Blob{0x7B, 0x02, 0x61, 0x28, 0x00, 0x08}));
}

TEST_F(UCACamera, ResetsAreRefusedInStandbyAndSetTheirBitWhileWorking) {
  winsim::SimAP1302 processor;
  processor.standby = true;
  OpenWith(processor);
  ExpectResetsRefusedInStandby();
  EXPECT_TRUE(Writes().empty());
  ASSERT_EQ(ZkAP1302I2CWrite(camera_, 0x601A, 0x0380), 0);  // wake
  Poke(0x6126, {0x00, 0x41});
  winsim::ClearBridgeRequests("uca");
  ASSERT_EQ(ZkResetTimestamp(camera_), 0);
  ASSERT_EQ(ZkResetFrameCount(camera_), 0);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x6126, 0x0141}, {0x6126, 0x0241}}));
  EXPECT_EQ(Peek(0x6126), (Blob{0x00, 0x41}));  // the module clears the bits it acted on
  float seconds = -1;
  ASSERT_EQ(ZkGetTimestamp(camera_, seconds), 0);
  EXPECT_LT(seconds, 5.0f);
}

// eHDR by product: 0x0821 has every control, 0x0823 (configured for the tests) ratios and ATM only, 0x0853 (not
// configured) and 0x00F3 none.
struct EhdrCase {
  const char* name;
  uint16_t pid;
  bool modeAndNumbers;
  bool ratiosAndAtm;
};

class UCAEhdr : public UCACamera, public testing::WithParamInterface<EhdrCase> {};

TEST_P(UCAEhdr, ControlsAnswerByTheirSupportTest) {
  Open(kBridge, GetParam().pid);
  Poke(0x52DE, {0x00, 0x01});
  const auto works = [this](ZK_ISP_IMAGE_PROPERTIES property) {
    int value = 0, autoFlag = 0;
    return ZkGetISPImageProcessing(camera_, property, value, autoFlag) == 0;
  };
  EXPECT_EQ(works(ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE), GetParam().modeAndNumbers);
  EXPECT_EQ(works(ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM), GetParam().modeAndNumbers);
  EXPECT_EQ(works(ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MIN), GetParam().ratiosAndAtm);
  EXPECT_EQ(works(ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX), GetParam().ratiosAndAtm);
  EXPECT_EQ(log_.Has("eHDR Mode is not supported on this device."), !GetParam().modeAndNumbers);
  EXPECT_EQ(log_.Has("eHDR Ratio Min is not supported on this device."), !GetParam().ratiosAndAtm);
}

INSTANTIATE_TEST_SUITE_P(Products, UCAEhdr,
                         testing::Values(EhdrCase{"Supported", 0x0821, true, true},
                                         EhdrCase{"PartlySupported", 0x0823, false, true},
                                         EhdrCase{"NotConfigured", 0x0853, false, false},
                                         EhdrCase{"Unsupported", 0x00F3, false, false}),
                         [](const testing::TestParamInfo<EhdrCase>& info) { return info.param.name; });

// The family's ATM weight check, written from its data with a blank after the prefix, at the line of its call.
TEST_F(UCACamera, EhdrAtmWeightCheckKeepsTheBlank) {
  Open(kBridge, 0x0822);
  ExpectAtmWeightAboveMaxRefused(0x5342, 0x532E);
  ExpectWrittenAtCall(log_, ZK_LOG_LEVEL_ERROR,
                      "[ZkUCACamera::SeteHDRAtmWeight][#] eHDR ATM Weight (3) cannot exceed eHDR ATM Max (2)",
                      "sdk/families/ZkZelkorCameraeHDR.cpp", "atmWeightExceeds");
}

TEST_F(UCACamera, EhdrWorkedValuesAndCrossChecks) {
  Open(kBridge, 0x0822);
  auto* module = dynamic_cast<ZkZelkorCamera*>(camera_.get());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->SeteHDRAtmMax(8.0), 0);
  EXPECT_EQ(Peek(0x5342), (Blob{0x7F, 0xFF}));
  double atm = 0;
  int autoFlag = -1;
  ASSERT_EQ(module->GeteHDRAtmMax(atm, autoFlag), 0);
  EXPECT_EQ(atm, 7.999755859375);
  Poke(0x532E, {0x30, 0x00});  // weight 3
  EXPECT_EQ(module->SeteHDRAtmMax(2.0), -1);
  EXPECT_TRUE(log_.Has("eHDR ATM Max (2) cannot be less than eHDR ATM Weight (3)"));
  EXPECT_EQ(module->SeteHDRAtmWeight(4.0), 0);
  Poke(0x71EC, {0x20, 0x00});  // ratio min 32
  EXPECT_EQ(module->SeteHDRRatioMax(16), -1);
  EXPECT_TRUE(log_.Has("eHDR Ratio Max (16) cannot be less than eHDR Ratio Min (32)"));
  Poke(0x71EA, {0xC0, 0x10});  // max number 2, min 0, other bits set
  EXPECT_EQ(module->SeteHDRMinimum(3), -1);
  EXPECT_TRUE(log_.Has("eHDR Exposure Min Number can't set value 3 upper than eHDR Exposure Max Number value 2"));
  ASSERT_EQ(module->SeteHDRMinimum(2), 0);
  ASSERT_EQ(module->SeteHDRMaximum(4), 0);
  EXPECT_EQ(Peek(0x71EA), (Blob{0xC0, 0x22}));
  Poke(0x52DE, {0x00, 0x05});
  int mode = 0;
  EXPECT_EQ(module->GeteHDRMode(mode, autoFlag), -1);
  EXPECT_TRUE(log_.Has("Invalid eHDR mode value: 0x0005"));
}

// The image sensor behind the transfer engine.
TEST_F(UCACamera, SensorRegisterReadProgramsTheEngine) {
  Open();
  uint16_t value = 0;
  ASSERT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, 0x3000, value), 0);
  EXPECT_EQ(value, 0x0F56);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x60A8, 0x0000},
                                                                  {0x60AA, 0x0002},
                                                                  {0x60A0, 0x0320},
                                                                  {0x60A2, 0x3000},
                                                                  {0x60A4, 0x0000},
                                                                  {0x60A6, 0x60A4},
                                                                  {0x60AC, 0x6032}}));
  EXPECT_EQ(Reads(0x0000), 2u);
}

TEST_F(UCACamera, SensorRegisterWriteProgramsTheEngine) {
  winsim::SimAP1302 processor;
  processor.sensors = {testsupport::ImageSensor(0x6C)};
  OpenWith(processor);
  ASSERT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x6C, 0x304C, 0x0100), 0);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint16_t>>{{0x60A8, 0x0000},
                                                                  {0x60AA, 0x0002},
                                                                  {0x60A0, 0x0000},
                                                                  {0x60A2, 0x0100},
                                                                  {0x60A4, 0xF36C},
                                                                  {0x60A6, 0x304C},
                                                                  {0x60AC, 0x0301}}));
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x6C, 0x304C, 2), (Blob{0x01, 0x00}));
  EXPECT_EQ(Reads(0x0000), 0u);
}

// A busy engine: the read gives up after 21 status reads, the write after 20; just enough reads succeed.
struct BusyCase {
  const char* name;
  bool read;
  std::optional<uint32_t> busyReads;
  int result;
  std::size_t statusReads;
  const char* message;
};

class UCABusyEngine : public UCACamera, public testing::WithParamInterface<BusyCase> {};

TEST_P(UCABusyEngine, PollsExactly) {
  const BusyCase& c = GetParam();
  winsim::SimAP1302 processor;
  processor.transferBusyReads = c.busyReads;
  OpenWith(processor);
  uint16_t value = 0;
  const int result = c.read ? ZkAP1302SensorRegisterRead(camera_, 0x20, 0x3000, value)
                            : ZkAP1302SensorRegisterWrite(camera_, 0x20, 0x304C, 0x0100);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Reads(0x60AC), c.statusReads);
  if (c.message[0] != '\0') {
    EXPECT_TRUE(log_.Has(std::string("SimCam UA100: ") + c.message)) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Polls, UCABusyEngine,
    testing::Values(BusyCase{"ReadNeverDone", true, std::nullopt, -1, 22,
                             "AP1302SensorRegisterRead Check Status Fail!"},
                    BusyCase{"ReadDoneOnLastPoll", true, 20, 0, 22, ""},
                    BusyCase{"ReadOnePollTooMany", true, 21, -1, 22, "AP1302SensorRegisterRead Check Status Fail!"},
                    BusyCase{"WriteDoneOnLastPoll", false, 19, 0, 21, ""},
                    BusyCase{"WriteOnePollTooMany", false, 20, -1, 21, "AP1302SensorRegisterWrite Check Status Fail!"}),
    [](const testing::TestParamInfo<BusyCase>& info) { return info.param.name; });

TEST_F(UCACamera, EngineBusyBeforeTheTransferIsNeverStarted) {
  Open();
  Poke(0x60AC, {0x00, 0x01});
  uint16_t value = 0;
  EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, 0x3000, value), -1);
  EXPECT_TRUE(log_.Has("SimCam UA100: AP1302SensorRegisterRead I2C BUS 1 Check Fail!"));
  EXPECT_EQ(Reads(0x60AC), 21u);
  EXPECT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, 0x304C, 0x0100), -1);
  EXPECT_EQ(Reads(0x60AC), 41u);
  EXPECT_TRUE(Writes().empty());
}

// A status read that fails counts as busy, and a result that cannot be read fails the transfer.
TEST_F(UCACamera, FailedStatusAndResultReadsFailTheTransfer) {
  Open();
  auto faults = testsupport::PlanI2cFaults("uca");
  faults->Add({winsim::I2cRequest::ToRegister(kImageProcessorAddress, 0x60AC, 2), winsim::FaultSchedule::Always(),
               winsim::Fault::Stall()});
  uint16_t value = 0x5555;
  EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, 0x3000, value), -1);
  EXPECT_TRUE(log_.Has("SimCam UA100: AP1302SensorRegisterRead I2C BUS 1 Check Fail!"));
  faults = testsupport::PlanI2cFaults("uca");
  faults->Add({[](const winsim::I2cRequest& r) {
                 return r.address == kImageProcessorAddress && r.Register(2) == 0x60A4u && r.readLength == 2;
               },
               winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, 0x3000, value), -1);
  EXPECT_EQ(value, 0x5555);
  EXPECT_FALSE(log_.Has("Write Transfer Register 0x60a4 Fail!"));
}

// The unique identifier: from a valid version 3 header, else from the fuses of the sensor found at one of its
// addresses.
TEST_F(UCACamera, UniqueIdFromTheHeader) {
  winsim::SimBootHeader header = testsupport::HeaderV3();
  header.sensorFuseId = {0x0001, 0x0203, 0x0405, 0x0607, 0x0809, 0x0A0B, 0x0C0D, 0x0E0F};
  header.fixChecksum = 0x1234;
  Open(kBridge, 0x00F3, winsim::BootHeaderBytes(header));
  std::string id;
  ASSERT_EQ(ZkGetSensorUniqueID(camera_, id), 0);
  EXPECT_EQ(id, "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(Reads(0x60AC), 0u);
}

struct SensorCase {
  const char* name;
  uint8_t sid;
  uint16_t chipId;
  uint16_t fuseBase;
};

class UCAUniqueId : public UCACamera, public testing::WithParamInterface<SensorCase> {};

TEST_P(UCAUniqueId, ReadsTheFusesOfTheSensorFound) {
  const SensorCase& c = GetParam();
  OpenWithSleepingSensor(c.sid, c.chipId, c.fuseBase);
  std::string id = "untouched";
  ASSERT_EQ(ZkGetSensorUniqueID(camera_, id), 0);
  EXPECT_EQ(id, "F007F006F005F004F003F002F001F000");
  EXPECT_TRUE(log_.Has("SimCam UA100: GetSensorUniqueID Check Header V3 Fix Checksum Fail: 0xffff"));
  EXPECT_TRUE(log_.Has("SimCam UA100: GetSensorUniqueID Wake Sensor Up Success!"));
  EXPECT_EQ(winsim::PeekImageSensor("uca", c.sid, 0x304A, 4), (Blob{0x02, 0x10, 0x01, 0x00}));
}

INSTANTIATE_TEST_SUITE_P(Sensors, UCAUniqueId,
                         testing::Values(SensorCase{"At20", 0x20, 0x0F56, 0x34C0},
                                         SensorCase{"At6CWithTheLowFuseBase", 0x6C, 0x2557, 0x34C0},
                                         SensorCase{"At6EWithTheHighFuseBase", 0x6E, 0x0356, 0x3800}),
                         [](const testing::TestParamInfo<SensorCase>& info) { return info.param.name; });

TEST_F(UCACamera, UniqueIdFailsWithoutASensorAndGoesOnWhenTheSensorSleeps) {
  winsim::SimAP1302 processor;
  processor.standby = true;
  processor.wakes = false;
  processor.sensors.clear();
  OpenWith(processor);
  std::string id = "untouched";
  EXPECT_EQ(ZkGetSensorUniqueID(camera_, id), -1);
  EXPECT_EQ(id, "untouched");
  EXPECT_TRUE(log_.Has("SimCam UA100: GetSensorUniqueID Wake Sensor Up Fail!"));
  EXPECT_TRUE(log_.Has("SimCam UA100: GetSensorUniqueID Check Sensor SID Fail!"));
  EXPECT_EQ(Reads(0x601A), 11u);  // the first read, then ten while waiting
}

// A transfer-register write the processor refuses ends the operation whose transfer it belongs to: -1, nothing more
// sent to the processor (the transfer neither started nor waited for), and nothing changed. Otherwise the transfer
// would run with that register's value from its last use.
enum class SensorOperation { kRead, kWrite, kUniqueId };

struct StruckTransfer {
  const char* name;
  SensorOperation operation;
  uint16_t reg;    // the transfer register whose write is refused
  uint16_t value;  // the value that write carries
  const char* line;
};

// The camera's sensor at 0x20 holds R1 and R2; its module has the boot-data EEPROM, erased.
class UCASensorRegisters : public UCACamera {
 protected:
  static constexpr uint16_t kR1 = 0x3010;  // holds 0x1A2B
  static constexpr uint16_t kR2 = 0x3020;  // holds 0x3C4D
  // The sensor's unique identifier as the header's fuse words hold it.
  inline static const Blob kSensorFuseWords = {0xF0, 0x07, 0xF0, 0x06, 0xF0, 0x05, 0xF0, 0x04,
                                               0xF0, 0x03, 0xF0, 0x02, 0xF0, 0x01, 0xF0, 0x00};

  void SetUp() override {
    UCACamera::SetUp();
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", kBridge, {});
    winsim::SimImageSensor sensor = testsupport::ImageSensor();
    sensor.contents = {{kR1, {0x1A, 0x2B}}, {kR2, {0x3C, 0x4D}}};
    camera.extensionUnit->i2cDevices[0].ap1302->sensors = {sensor};
    testsupport::SetKorbEeprom(camera, {});
    OpenCamera(camera);
  }
  void TearDown() override {
    ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
    UCACamera::TearDown();
  }

  // Upgrades with a version 3 image whose fix checksum is 0xFFFF, so the identifier comes from the sensor's fuses.
  int UpgradeWithoutFuseId(Blob& image) {
    image.assign(sizeof(ZkHeaderV3), 0);
    image[0] = 3;
    for (uint8_t i = 0; i < 16; ++i) image[5 + i] = static_cast<uint8_t>(0xA0 + i);
    image[101] = image[102] = 0xFF;
    const std::string path = config_.Write("image.bin", std::string(image.begin(), image.end()));
    return ZkUpgradeSensorFW(camera_, path, [](int) {});
  }

  // A read of R2 through `handle` on a thread of its own, held at the device at its transfer's start (the engine and
  // the bus taken) until `gate` opens; started and held when this returns.
  std::future<int> HeldRead(const std::shared_ptr<ZkCamera>& handle, const std::shared_ptr<winsim::RequestGate>& gate,
                            uint16_t& value) {
    testsupport::PlanI2cFaults("uca")->Add({[](const winsim::I2cRequest& r) {
                                              return r.address == kImageProcessorAddress && r.write.size() == 4 &&
                                                     r.Register(2) == 0x60AC;
                                            },
                                            winsim::FaultSchedule::Once(), winsim::Fault::Hang(gate)});
    std::future<int> read = std::async(
        std::launch::async, [handle, &value] { return ZkAP1302SensorRegisterRead(handle, 0x20, kR2, value); });
    EXPECT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(30))) << "the read did not reach the device";
    return read;
  }
};

class UCAStruckTransfer : public UCASensorRegisters, public testing::WithParamInterface<StruckTransfer> {
 protected:
  // From now on the processor refuses the row's write; the bridge's log is cleared.
  void Strike() {
    const StruckTransfer& row = GetParam();
    testsupport::PlanI2cFaults("uca")->Add({[reg = row.reg, value = row.value](const winsim::I2cRequest& r) {
                                              return r.address == kImageProcessorAddress && r.write.size() == 4 &&
                                                     r.Register(2) == reg && (r.write[2] << 8 | r.write[3]) == value;
                                            },
                                            winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
    winsim::ClearBridgeRequests("uca");
  }

  // The last request that went to the processor is the row's write.
  void ExpectEndedAtTheStruckWrite() {
    const StruckTransfer& row = GetParam();
    const Blob struck = {0x00, static_cast<uint8_t>(row.reg >> 8), static_cast<uint8_t>(row.reg),
                         static_cast<uint8_t>(row.value >> 8), static_cast<uint8_t>(row.value)};
    std::vector<Blob> sent;
    for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) {
      if (request.selector == 5 && request.request == 0x01) sent.push_back(request.bytes);
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), struck);
  }

  // A read of R2 after one of R1 leaves its value untouched.
  void ExpectReadFails() {
    uint16_t value = 0;
    ASSERT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, kR1, value), 0);
    Strike();
    value = 0x5555;
    EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, kR2, value), -1);
    EXPECT_EQ(value, 0x5555);
  }

  // A write of R2 after one of R1 changes neither.
  void ExpectWriteFails() {
    ASSERT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, kR1, 0x1111), 0);
    Strike();
    EXPECT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, kR2, 0x2222), -1);
    EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR1, 2), (Blob{0x11, 0x11}));
    EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR2, 2), (Blob{0x3C, 0x4D}));
  }

  // The identifier is not read, and an upgrade whose image lacks a fix checksum keeps the image's identifier bytes.
  void ExpectUniqueIdFails() {
    Strike();
    std::string id = "untouched";
    EXPECT_EQ(ZkGetSensorUniqueID(camera_, id), -1);
    EXPECT_EQ(id, "untouched");
    ExpectEndedAtTheStruckWrite();
    Blob image;
    EXPECT_EQ(UpgradeWithoutFuseId(image), 0);
    EXPECT_TRUE(log_.Has("Get Unique Sensor ID Fail!"));
    EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 5, 16),
              Blob(image.begin() + 5, image.begin() + 21));
  }
};

TEST_P(UCAStruckTransfer, EndsTheOperationAtTheWrite) {
  const StruckTransfer& row = GetParam();
  switch (row.operation) {
    case SensorOperation::kRead:
      ExpectReadFails();
      ExpectEndedAtTheStruckWrite();
      break;
    case SensorOperation::kWrite:
      ExpectWriteFails();
      ExpectEndedAtTheStruckWrite();
      break;
    case SensorOperation::kUniqueId: ExpectUniqueIdFails(); break;
  }
  EXPECT_TRUE(log_.Has(std::string("SimCam UA100: ") + row.line)) << row.line;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, UCAStruckTransfer,
    testing::Values(StruckTransfer{"ReadRegister", SensorOperation::kRead, 0x60A2, 0x3020,
                                   "AP1302SensorRegisterRead Write Transfer Register 0x60a2 Fail!"},
                    StruckTransfer{"ReadStart", SensorOperation::kRead, 0x60AC, 0x6032,
                                   "AP1302SensorRegisterRead Write Transfer Register 0x60ac Fail!"},
                    StruckTransfer{"WriteRegister", SensorOperation::kWrite, 0x60A6, 0x3020,
                                   "AP1302SensorRegisterWrite Write Transfer Register 0x60a6 Fail!"},
                    StruckTransfer{"UniqueIdFuseWord", SensorOperation::kUniqueId, 0x60A2, 0x34C6,
                                   "AP1302SensorRegisterRead Write Transfer Register 0x60a2 Fail!"},
                    StruckTransfer{"UniqueIdTrigger", SensorOperation::kUniqueId, 0x60A6, 0x304A,
                                   "AP1302SensorRegisterWrite Write Transfer Register 0x60a6 Fail!"}),
    [](const testing::TestParamInfo<StruckTransfer>& info) { return info.param.name; });

// A log callback's sensor-register write made from a line of another transfer, on the line's thread or handed to
// another thread: each transfer runs whole, so the read answers its own register and the identifier its own fuses.
constexpr const char* kCheckStatus = "AP1302SensorRegisterRead Check Status Addr:0x60ac, Data:0x6030";

struct TransferBesideAWrite {
  const char* name;
  SensorOperation operation;  // kRead or kUniqueId
  const char* after;          // a line that comes before the row's line, or none
  const char* line;           // the line of the operation whose callback writes R1
  bool handedOn;              // the write runs on another thread, which the callback waits for
};

class UCATransferBesideAWrite : public UCASensorRegisters, public testing::WithParamInterface<TransferBesideAWrite> {
 protected:
  // On the row's line, R1 := 0x1111: on the line's thread, or on another that the callback leaves once the sensor
  // holds the value (that thread's own lines wait for the callback to return).
  void WriteOnTheLine() {
    std::function<void()> write = [this] {
      const auto request = [this] { return ZkAP1302SensorRegisterWrite(camera_, 0x20, kR1, 0x1111); };
      written_ = std::async(GetParam().handedOn ? std::launch::async : std::launch::deferred, request);
      if (!GetParam().handedOn) return written_.wait();
      const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (winsim::PeekImageSensor("uca", 0x20, kR1, 2) != Blob{0x11, 0x11} &&
             std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    if (GetParam().after == nullptr) {
      log_.OnLine(GetParam().line, std::move(write));
    } else {
      log_.OnLine(GetParam().after, [this, write] { log_.OnLine(GetParam().line, write); });
    }
  }

  std::future<int> written_;
};

TEST_P(UCATransferBesideAWrite, RunsWhole) {
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  WriteOnTheLine();
  if (GetParam().operation == SensorOperation::kRead) {
    uint16_t value = 0;
    EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, kR2, value), 0);
    EXPECT_EQ(value, 0x3C4D);
  } else {
    Blob image;
    EXPECT_EQ(UpgradeWithoutFuseId(image), 0);
    EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 5, 16), kSensorFuseWords);
  }
  ASSERT_TRUE(written_.valid()) << "the row's line never came";
  EXPECT_EQ(written_.get(), 0);
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR1, 2), (Blob{0x11, 0x11}));
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR2, 2), (Blob{0x3C, 0x4D}));
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, UCATransferBesideAWrite,
    testing::Values(TransferBesideAWrite{"ReadOnItsThread", SensorOperation::kRead, nullptr, kCheckStatus, false},
                    TransferBesideAWrite{"ReadOnAnotherThread", SensorOperation::kRead, nullptr, kCheckStatus, true},
                    TransferBesideAWrite{"FuseWordOnAnotherThread", SensorOperation::kUniqueId,
                                         "AP1302SensorRegisterRead Sen_SID:0x20, Sen_AddrReg:0x34c6", kCheckStatus,
                                         true}),
    [](const testing::TestParamInfo<TransferBesideAWrite>& info) { return info.param.name; });

// Another thread's transfer held inside a request past the bound: a transfer of another handle answers -1 with the
// engine's line and sends nothing; the held one then ends with its own register.
TEST_F(UCASensorRegisters, ATransferWaitsABoundedTimeForTheEngine) {
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  auto start = std::make_shared<winsim::RequestGate>();
  testsupport::PlanI2cFaults("uca")->Add({[](const winsim::I2cRequest& r) {
                                            return r.address == kImageProcessorAddress && r.write.size() == 4 &&
                                                   r.Register(2) == 0x60AC;
                                          },
                                          winsim::FaultSchedule::Once(), winsim::Fault::Hang(start)});
  uint16_t value = 0;
  std::future<int> read =
      std::async(std::launch::async, [&] { return ZkAP1302SensorRegisterRead(camera_, 0x20, kR2, value); });
  ASSERT_TRUE(start->WaitArrivals(1, std::chrono::seconds(30)));
  winsim::ClearBridgeRequests("uca");
  EXPECT_EQ(ZkAP1302SensorRegisterWrite(other, 0x20, kR1, 0x1111), -1);
  EXPECT_TRUE(
      log_.Has("SimCam UA100: AP1302SensorRegisterWrite Transfer Engine Busy: another transfer has not ended "
               "within 1000 ms"));
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
  start->Open();
  EXPECT_EQ(read.get(), 0);
  EXPECT_EQ(value, 0x3C4D);
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR1, 2), (Blob{0x1A, 0x2B}));
  ZkClose(other);
}

// The engine is taken in turn: another handle's transfer queued behind one held at the device is served before the
// holder, asking again at once from a log callback on its own line kept to the engine's release, gets it back. Taken
// by whoever finds it free, the holder would win that race often but not always, so the round is repeated.
TEST_F(UCASensorRegisters, AQueuedTransferIsServedBeforeTheHolderAsksAgain) {
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::string path;
  ZkGetDevicePath(camera_, path);
  const std::shared_ptr<ModuleBusLock> bus = ModuleBusLock::Of(path);
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  for (uint16_t round = 0; round < 16; ++round) {
    const auto queuedValue = static_cast<uint16_t>(0x1100 + round);
    uint16_t again = 0;
    int askedAgain = -1;
    log_.OnLine("SimCam UA100: AP1302SensorRegisterRead Sen_SID:0x20, Sen_AddrReg:0x3020",
                [&] { askedAgain = ZkAP1302SensorRegisterRead(camera_, 0x20, kR1, again); });
    auto start = std::make_shared<winsim::RequestGate>();
    uint16_t value = 0;
    std::future<int> read = HeldRead(camera_, start, value);
    std::future<int> queued =
        std::async(std::launch::async, [&] { return ZkAP1302SensorRegisterWrite(other, 0x20, kR1, queuedValue); });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bus->TransferWaiters() == 0 && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(bus->TransferWaiters(), 1u);
    start->Open();
    EXPECT_EQ(read.get(), 0);
    EXPECT_EQ(value, 0x3C4D);
    EXPECT_EQ(queued.get(), 0);
    EXPECT_EQ(askedAgain, 0);
    ASSERT_EQ(again, queuedValue) << "round " << round
                                  << ": the holder took the engine again before the transfer queued behind it";
  }
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  ZkClose(other);
}

// A write whose first status poll gives up behind another handle's hung request ends there: one give-up, not one
// per poll with the engine held through them all, and no claim that the engine stayed busy.
TEST_F(UCASensorRegisters, ATransferEndsAtAStatusPollThatGaveUpWaitingForTheBus) {
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  {
    HeldModuleBus held("uca", other, testsupport::kEepromAddress, 0x0000);
    EXPECT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, kR1, 0x1111), -1);
  }
  EXPECT_EQ(GiveUps(), 1u);
  EXPECT_FALSE(log_.Has("AP1302SensorRegisterWrite I2C BUS 1 Check Fail!"));
  EXPECT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, kR1, 0x1111), 0);
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, kR1, 2), (Blob{0x11, 0x11}));
  ZkClose(other);
}

// A read whose chip-identifier read gave up (the bus another handle's past the bound, or the camera closed) ends there
// after that request's own line: -1, the value untouched, and no claim that the processor failed its check.
struct GivenUpCheck {
  const char* name;
  bool closed;       // the camera is closed; else another handle's request holds the bus
  const char* line;  // the give-up's own line
};

class UCAGivenUpCheck : public UCASensorRegisters, public testing::WithParamInterface<GivenUpCheck> {};

TEST_P(UCAGivenUpCheck, EndsTheReadWithoutAProcessorFailure) {
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  uint16_t value = 0x5555;
  if (GetParam().closed) {
    ZkClose(camera_);
    EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, kR1, value), -1);
  } else {
    HeldModuleBus held("uca", other, testsupport::kEepromAddress, 0x0000);
    EXPECT_EQ(ZkAP1302SensorRegisterRead(camera_, 0x20, kR1, value), -1);
  }
  EXPECT_EQ(value, 0x5555);
  EXPECT_TRUE(log_.Has(GetParam().line)) << GetParam().line;
  EXPECT_FALSE(log_.Has("SimCam UA100: AP1302SensorRegisterRead Check ISP ID Fail!"));
  ZkClose(other);
}

INSTANTIATE_TEST_SUITE_P(
    GiveUps, UCAGivenUpCheck,
    testing::Values(GivenUpCheck{"BusTaken", false, "Module bus busy: another request has not returned within 1000 ms"},
                    GivenUpCheck{"CameraClosed", true, "Camera is not open"}),
    [](const testing::TestParamInfo<GivenUpCheck>& info) { return info.param.name; });

// The identifier read of an upgrade whose image has no fixed identifier, while another handle's transfer is held at
// the device from the wake of the sensor on: an attempt that gave up waiting for the engine is made again, and when
// every attempt gave up the upgrade ends before the checksums, so that no words but the sensor's are sealed.
struct HeldIdentifierRead {
  const char* name;
  const char* releasedAt;  // the line at which the held transfer goes on; none: after the upgrade
  int result;
};

class UCAHeldIdentifierRead : public UCASensorRegisters, public testing::WithParamInterface<HeldIdentifierRead> {};

TEST_P(UCAHeldIdentifierRead, SealsOnlyTheSensorsWords) {
  const HeldIdentifierRead& row = GetParam();
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  ASSERT_EQ(ZkAP1302I2CWrite(camera_, 0x601A, 0x0200), 0);  // the sensor stands by, so the read wakes it first
  auto gate = std::make_shared<winsim::RequestGate>();
  uint16_t value = 0;
  std::future<int> read;
  log_.OnLine("SimCam UA100: GetSensorUniqueID Wake Sensor Up Success!", [&] {
    read = HeldRead(other, gate, value);
    if (row.releasedAt != nullptr) log_.OnLine(row.releasedAt, [gate] { gate->Open(); });
  });
  Blob image;
  EXPECT_EQ(UpgradeWithoutFuseId(image), row.result);
  gate->Open();
  ASSERT_TRUE(read.valid()) << "the sensor was not woken";
  EXPECT_EQ(read.get(), 0);
  EXPECT_EQ(value, 0x3C4D);
  EXPECT_TRUE(log_.Has("AP1302SensorRegisterRead Transfer Engine Busy: another transfer has not ended within 1000 ms"));
  const std::string failed = "[ZkKORBFirmwareUpgrade::UpgradeSensorFW][#] Get Unique Sensor ID Fail!";
  EXPECT_EQ(SiteLinesOf(log_, ZK_LOG_LEVEL_ERROR, failed).size(), row.result == 0 ? 0u : 1u);
  if (row.result == 0) {
    EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 5, 16), kSensorFuseWords);
  } else {
    EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 0, image.size()), image);
  }
  std::string id;
  EXPECT_EQ(ZkGetSensorUniqueID(camera_, id), 0);
  EXPECT_EQ(id, "F007F006F005F004F003F002F001F000");
  ZkClose(other);
}

INSTANTIATE_TEST_SUITE_P(GiveUps, UCAHeldIdentifierRead,
                         testing::Values(HeldIdentifierRead{"ForOneAttempt", "I2C read gave up on attempt 1/3", 0},
                                         HeldIdentifierRead{"ForEveryAttempt", nullptr, ZK_UPGRADE_FAILED}),
                         [](const testing::TestParamInfo<HeldIdentifierRead>& info) { return info.param.name; });

// A fuse-word write that gives up on every attempt behind another handle's request ends the upgrade before the
// checksums, so the header seals no mix of the file's and the sensor's words.
TEST_F(UCASensorRegisters, AFuseWordWriteThatGaveUpEndsTheUpgradeBeforeTheChecksums) {
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::unique_ptr<HeldModuleBus> held;
  log_.OnLine("Get Unique Sensor ID: F007F006F005F004F003F002F001F000",
              [&] {  // a chip the upgrade does not program, so the other handle reaches it
                held = std::make_unique<HeldModuleBus>("uca", other, kImageProcessorAddress, 0x1234);
              });
  Blob image;
  EXPECT_EQ(UpgradeWithoutFuseId(image), ZK_UPGRADE_FAILED);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Release(), 0);
  const std::string failed = "[ZkKORBFirmwareUpgrade::UpgradeSensorFW][#] Write Unique Sensor ID Fail!";
  EXPECT_EQ(SiteLinesOf(log_, ZK_LOG_LEVEL_ERROR, failed).size(), 1u);
  EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 0, image.size()), image);
  std::string id;
  EXPECT_EQ(ZkGetSensorUniqueID(camera_, id), 0);
  EXPECT_EQ(id, "F007F006F005F004F003F002F001F000");
  ZkClose(other);
}

// A write the device refuses, and the upgrade's answer to it: a fuse word's only warns; an erase page's ends it.
struct RefusedWrite {
  const char* name;
  std::function<bool(const winsim::I2cRequest&)> matches;
  winsim::FaultSchedule schedule;
  int result;
  std::size_t warnings;  // "Write Unique Sensor ID Fail!"
};

class UCACallbackBesideARefusedWrite : public UCASensorRegisters, public testing::WithParamInterface<RefusedWrite> {};

// The upgrade's log callback asks for the EEPROM being programmed at every failed write's line and is refused: that
// refusal is the callback's, so the device's refusal is answered as it is without the callback, not retried as a
// give-up.
TEST_P(UCACallbackBesideARefusedWrite, IsAnsweredAsTheDevicesRefusal) {
  const RefusedWrite& row = GetParam();
  testsupport::PlanI2cFaults("uca")->Add({row.matches, row.schedule, winsim::Fault::Stall()});
  std::vector<int> asked;
  std::function<void()> ask = [&] {
    uint8_t bytes[2] = {};
    asked.push_back(ZkGenericI2CRead(camera_, testsupport::kEepromAddress, 2, 0, sizeof bytes, bytes));
    log_.OnLineHolding("UVC: Generic I2C Write Fail", ask);
  };
  log_.OnLineHolding("UVC: Generic I2C Write Fail", ask);
  Blob image;
  EXPECT_EQ(UpgradeWithoutFuseId(image), row.result);
  log_.OnLine({}, {});  // disarmed
  EXPECT_FALSE(asked.empty());
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](int result) { return result == -1; }));
  EXPECT_FALSE(log_.Has("I2C write failed on attempt 1/3"));
  const std::string warning = "[ZkKORBFirmwareUpgrade::UpgradeSensorFW][#] Write Unique Sensor ID Fail!";
  EXPECT_EQ(SiteLinesOf(log_, ZK_LOG_LEVEL_WARN, warning).size(), row.warnings);
}

INSTANTIATE_TEST_SUITE_P(Writes, UCACallbackBesideARefusedWrite,
                         testing::Values(RefusedWrite{"FuseWord",
                                                      [](const winsim::I2cRequest& request) {
                                                        return request.address == testsupport::kEepromAddress &&
                                                               request.write.size() == 4 && request.Register(2) == 5;
                                                      },
                                                      winsim::FaultSchedule::Always(), 0, 1},
                                         RefusedWrite{"ErasePage",
                                                      [](const winsim::I2cRequest& request) {
                                                        return request.address == testsupport::kEepromAddress &&
                                                               request.Register(2) == 0x80 &&
                                                               request.write.size() > 100 && request.write[2] == 0xFF;
                                                      },
                                                      winsim::FaultSchedule::Once(), ZK_UPGRADE_ERASE_FAILED, 0}),
                         [](const testing::TestParamInfo<RefusedWrite>& info) { return info.param.name; });

// The raw register exports: the guards, and the generic I2C access through the tunnel.
TEST_F(UCACamera, GenericI2CReachesTheBusAndRefusesWideRegisters) {
  Open();
  uint8_t data[2] = {0x12, 0x34};
  ASSERT_EQ(ZkGenericI2CWrite(camera_, 0x54, 2, 0x0200, 2, data), 0);
  EXPECT_EQ(winsim::PeekModule("uca", 0x54, 0x0200, 2), (Blob{0x12, 0x34}));
  uint8_t read[2] = {};
  ASSERT_EQ(ZkGenericI2CRead(camera_, 0x54, 2, 0x0200, 2, read), 0);
  EXPECT_EQ(Blob(read, read + 2), (Blob{0x12, 0x34}));
  EXPECT_EQ(ZkGenericI2CRead(camera_, 0x54, 3, 0x0200, 2, read), -1);
}

TEST_F(UCACamera, ExportsRefuseEmptyAndNonModuleCameras) {
  uint16_t value = 0;
  EXPECT_EQ(ZkAP1302I2CRead(nullptr, 0, value), -1);
  EXPECT_TRUE(log_.Has("ZkAP1302I2CRead: Invalid Camera Pointer"));
  winsim::World::Get().Attach(testsupport::UcaModuleCamera("uca", kBridge, {}, 0x00F3, L"Plain Webcam"));
  camera_ = ZkInitialCameraDevice(0);
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(ZkAP1302SensorRegisterWrite(camera_, 0x20, 0x3000, 1), -1);
  EXPECT_TRUE(log_.Has("Plain Webcam: Cannot Support this Function: ZkAP1302SensorRegisterWrite"));
}

// A close or reopen of the camera object while its open still reads the bridge's firmware version or the flip: refused
// at once, and the open answers 0 with the camera usable.
struct OpenTailRow {
  const char* name;
  bool fromFlipLine;  // else from another thread, while the firmware-version request is held at the device
  bool reopen;
};

class UCAOpenTail : public UCACamera, public testing::WithParamInterface<OpenTailRow> {};

TEST_P(UCAOpenTail, RefusesACloseOrReopenOfTheObject) {
  const OpenTailRow& row = GetParam();
  winsim::World::Get().Attach(testsupport::UcaModuleCamera("uca", kBridge, {}));
  camera_ = ZkInitialCameraDevice(0);
  ASSERT_NE(camera_, nullptr);
  const auto interrupt = [&] { return row.reopen ? ZkOpen(camera_) : ZkClose(camera_); };
  std::optional<int> interrupted;
  auto bridgeVersion = std::make_shared<winsim::RequestGate>();
  const std::shared_ptr<void> opens(nullptr, [&](void*) { bridgeVersion->Open(); });
  int opened = -2;
  if (row.fromFlipLine) {
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
    log_.OnLine("GetISPImageProcessing: ret: 0, PropID: 15, Value: 0", [&] { interrupted = interrupt(); });
    opened = ZkOpen(camera_);
    ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  } else {
    testsupport::PlanPropertyFaults("uca")->Add(
        testsupport::XuFault(1, winsim::Fault::Hang(bridgeVersion), winsim::PropertyCall::Verb::kGet));
    std::future<int> open = std::async(std::launch::async, [&] { return ZkOpen(camera_); });
    ASSERT_TRUE(bridgeVersion->WaitArrivals(1, std::chrono::seconds(30)));
    std::future<int> interrupting = std::async(std::launch::async, interrupt);
    EXPECT_EQ(interrupting.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the call waited for the open's request";
    bridgeVersion->Open();
    opened = open.get();
    interrupted = interrupting.get();
  }
  EXPECT_EQ(interrupted, -1);
  if (!row.fromFlipLine) {  // a line written inside the callback does not come back to it
    EXPECT_TRUE(log_.Has("Camera busy: an open of the camera is under way; it is not closed or reopened"));
  }
  EXPECT_EQ(opened, 0);
  std::vector<ZkFormat> formats;
  ASSERT_EQ(ZkGetFormatList(camera_, formats), 0);
  ASSERT_FALSE(formats.empty());
  ASSERT_EQ(ZkSetFormat(camera_, formats[0]), 0);
  ASSERT_EQ(ZkStartStreaming(camera_), 0);
  std::vector<uint8_t> frame(4u * formats[0].width * formats[0].height);
  int size = static_cast<int>(frame.size());
  EXPECT_EQ(ZkGetImage(camera_, frame.data(), &size, 5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, UCAOpenTail,
                         testing::Values(OpenTailRow{"CloseFromTheFlipLine", true, false},
                                         OpenTailRow{"ReopenFromTheFlipLine", true, true},
                                         OpenTailRow{"CloseWhileTheBridgeVersionIsHeld", false, false},
                                         OpenTailRow{"ReopenWhileTheBridgeVersionIsHeld", false, true}),
                         [](const testing::TestParamInfo<OpenTailRow>& info) { return info.param.name; });

// The unique identifier from a sensor in standby while another handle's request holds the module bus past the bound:
// the work-mode read gives up, and the call ends there with -1 and sends nothing more to the processor.
TEST_F(UCACamera, UniqueIdEndsAtAWorkModeReadThatGaveUpWaitingForTheBus) {
  OpenWithSleepingSensor();
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  auto bridgeVersion = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults("uca")->Add(
      testsupport::XuFault(1, winsim::Fault::Hang(bridgeVersion), winsim::PropertyCall::Verb::kGet));
  std::string id = "untouched";
  std::future<int> uid = std::async(std::launch::async, [&] { return ZkGetSensorUniqueID(camera_, id); });
  ASSERT_TRUE(bridgeVersion->WaitArrivals(1, std::chrono::seconds(30)));  // between the chip-id and work-mode reads
  HeldModuleBus held("uca", other, 0x54, 0x0100);
  const auto processorRequests = [] {
    std::size_t count = 0;
    for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) count += request.selector == 5 ? 1 : 0;
    return count;
  };
  std::size_t sentAtGiveUp = 0;
  log_.OnLine("Module bus busy: another request has not returned within 1000 ms", [&] {
    sentAtGiveUp = processorRequests();
    held.Open();
  });
  winsim::ClearBridgeRequests("uca");
  bridgeVersion->Open();
  const int result = uid.get();
  EXPECT_EQ(held.Release(), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(id, "untouched");
  EXPECT_EQ(processorRequests(), sentAtGiveUp) << "requests went to the module after the work-mode read gave up";
  ZkClose(other);
}

// The same with the bus taken between the header's version read and its read: the call ends there, with no claim
// about the header's checksum, which was never read.
TEST_F(UCACamera, UniqueIdEndsAtAHeaderReadThatGaveUpWaitingForTheBus) {
  Open(kBridge, 0x00F3, winsim::BootHeaderBytes(testsupport::HeaderV3()));
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  std::unique_ptr<HeldModuleBus> held;
  log_.OnLine("GetSensorUniqueID Check Header V3 SUCCESS!",
              [&] { held = std::make_unique<HeldModuleBus>("uca", other, testsupport::kEepromAddress, 0x0100); });
  winsim::ClearBridgeRequests("uca");
  std::string id = "untouched";
  const int result = ZkGetSensorUniqueID(camera_, id);
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(id, "untouched");
  EXPECT_TRUE(log_.Has("Module bus busy: another request has not returned within 1000 ms"));
  EXPECT_FALSE(log_.Has("SimCam UA100: GetSensorUniqueID Check Header V3 Fix Checksum Fail: 0x0"));
  EXPECT_EQ(Reads(0x0000), 0u);
  ZkClose(other);
}

// The same with the bus taken once the sensor is awake: the sensor search ends at the read that gave up, rather than
// trying the other addresses and reporting that no sensor answered.
TEST_F(UCACamera, UniqueIdEndsAtASensorSearchReadThatGaveUpWaitingForTheBus) {
  OpenWithSleepingSensor();
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  std::unique_ptr<HeldModuleBus> held;
  log_.OnLine("Wake Sensor Up Success!", [&] { held = std::make_unique<HeldModuleBus>("uca", other, 0x54, 0x0100); });
  std::string id = "untouched";
  const int result = ZkGetSensorUniqueID(camera_, id);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(id, "untouched");
  EXPECT_EQ(GiveUps(), 1u);
  EXPECT_FALSE(log_.Has("GetSensorUniqueID Check Sensor SID Fail!"));
  ZkClose(other);
}

}  // namespace
