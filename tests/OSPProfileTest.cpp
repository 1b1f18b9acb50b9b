// The OSP profile kept in the module, through the exports on both module lines: its JSON text for the fixture records,
// the checksum warning, the header gate, where the AP1302 module keeps it, the flag and its reset, read failures, and
// the flag kept by the default world's flash modules.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/ModuleCameraTest.h"
#include "support/SourceLine.h"

namespace {

using testsupport::kEepromAddress;
using testsupport::kMcuAddress;
using winsim::Blob;

// Register on the MCU device (i2cDevices[0]) where the KORA-line module keeps the record; its
// first byte is the profile flag.
constexpr uint32_t kMcuRecord = 0x4100;
// Default content offset and length written into the boot header. The KORB line reads its record
// right after that content: 0x0080 + 0x1000 = 0x1080, the BehindTheContent row further down.
constexpr uint16_t kContentOffset = 0x0080;
constexpr uint32_t kContentLen = 0x1000;
constexpr uint32_t kEepromRecord = kContentOffset + kContentLen;

// Two hex digits make one byte, and an odd trailing digit is dropped because of the i + 1 bound:
// "0a1" gives {0x0A}. std::stoi throws on a non-hex pair.
Blob FromHex(const std::string& hex) {
  Blob bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A module's record: 1920 x 1080 YUV at 30 fps, throughput 500, a full set of image settings; checksum 0x0A1F.
const Blob kRealistic = FromHex(
    "010000800738045000f4011e64000000e880000000000c1027000010000f0f881300100050001033230020002002060000000180008000810"
    "301325aff7f210000010010001000400000000000001f0a");
// All-zero record of 80 bytes. Its stored checksum bytes are zero as well, and it renders with no
// warning.
const Blob kZero(80, 0x00);
// Bytes 78 and 79 hold the stored checksum. Zeroing them leaves the content alone, so the text
// still matches the realistic record and only the mismatch warning changes: computed 0x0A1F
// against stored 0x0000.
Blob BadChecksum() {
  Blob record = kRealistic;
  record[78] = record[79] = 0x00;
  return record;
}

// Prefix shared by every expected text. Product name and date are always empty here.
const std::string kHead =
    R"({"ProfileName":"OSPProfile","ProductName":"","GenerateDate":"","ControlMode":"ISP","ProfileVersion":"2",)";
// Text for the all-zero record. Several UVC fields come out nonzero (240, 16, 5, -3, 32, -647999),
// so the renderer derives them rather than copying raw bytes.
const std::string kZeroStart =
    kHead + R"("CameraProfile":{"Width":0,"Height":0,"Framerate":0,"PixelFormat":"NONE","Throughput":0},)"
            R"("UVCProfiles":{"ExposureTime":0,"ExposureGain":0,"ExposureMode":0,"WhiteBalanceMode":0,)"
            R"("WhiteBalanceTemperature":0,"BacklightCompensation":240,"Brightness":16,"Contrast":5,"Saturation":0,)"
            R"("Gamma":-3,"Sharpness":32,"Zoom":0,"Pan":-647999,"Tilt":-647999},)";
const std::string kRealisticStart =
    kHead +
    R"("CameraProfile":{"Width":1920,"Height":1080,"Framerate":30,"PixelFormat":"UYVY","Throughput":500},)"
    R"("UVCProfiles":{"ExposureTime":10000,"ExposureGain":16,"ExposureMode":1,"WhiteBalanceMode":1,)"
    R"("WhiteBalanceTemperature":5000,"BacklightCompensation":480,"Brightness":32,"Contrast":10,"Saturation":16,)"
    R"("Gamma":18,"Sharpness":64,"Zoom":100,"Pan":0,"Tilt":0},)";

// The two lines order their ISP keys differently and render a zero record differently (-150, -10,
// -50, -20 on KORA, 0 on KORB), so each line has its own expected text.
const std::string kKoraZero =
    kZeroStart +
    R"("ISPProfiles":{"ExposureTime":0,"ExposureMinTime":0,"ExposureMaxTime":0,"ExposureGain":0,"ExposureMode":0,)"
    R"("WhiteBalanceMode":0,"WhiteBalanceTemperature":0,"Saturation":0,"Gamma":0,"FlipMode":0,"SpecialEffectMode":0,)"
    R"("Zoom":0,"Pan":0,"Tilt":0,"FlickMode":0,"JpegQual":0,"BacklightCompensation":-150,"Brightness":-10,)"
    R"("Contrast":-50,"Denoise":-20,"Sharpness":-20,"TriggerMode":0,"eHDRMode":0,"eHDRRatioMin":0,"eHDRRatioMax":0,)"
    R"("eHDRAtmWeight":0,"eHDRAtmMax":0,"eHDRExposureMinNumber":0,"eHDRExposureMaxNumber":0}})";
const std::string kKoraRealistic =
    kRealisticStart +
    R"("ISPProfiles":{"ExposureTime":10000,"ExposureMinTime":100,"ExposureMaxTime":33000,"ExposureGain":16,)"
    R"("ExposureMode":1,"WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,"Saturation":10,"Gamma":21,"FlipMode":2,)"
    R"("SpecialEffectMode":2,"Zoom":10,"Pan":5,"Tilt":5,"FlickMode":1,"JpegQual":90,"BacklightCompensation":0,)"
    R"("Brightness":0,"Contrast":0,"Denoise":0,"Sharpness":0,"TriggerMode":1,"eHDRMode":1,"eHDRRatioMin":1,)"
    R"("eHDRRatioMax":16,"eHDRAtmWeight":25,"eHDRAtmMax":40,"eHDRExposureMinNumber":1,"eHDRExposureMaxNumber":4}})";
const std::string kKorbZero =
    kZeroStart +
    R"("ISPProfiles":{"ExposureTime":0,"ExposureMinTime":0,"ExposureMaxTime":0,"ExposureGain":0,"ExposureMode":0,)"
    R"("WhiteBalanceMode":0,"WhiteBalanceTemperature":0,"BacklightCompensation":0,"Brightness":0,"Contrast":0,)"
    R"("Saturation":0,"Gamma":0,"Denoise":0,"Sharpness":0,"FlipMode":0,"SpecialEffectMode":0,"Zoom":0,"Pan":0,)"
    R"("Tilt":0,"FlickMode":0,"JpegQual":0,"eHDRMode":0,"eHDRRatioMin":0,"eHDRRatioMax":0,"eHDRAtmWeight":0,)"
    R"("eHDRAtmMax":0,"eHDRExposureMinNumber":0,"eHDRExposureMaxNumber":0}})";
const std::string kKorbRealistic =
    kRealisticStart +
    R"("ISPProfiles":{"ExposureTime":10000,"ExposureMinTime":100,"ExposureMaxTime":33000,"ExposureGain":16,)"
    R"("ExposureMode":1,"WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,"BacklightCompensation":150,)"
    R"("Brightness":10,"Contrast":50,"Saturation":10,"Gamma":21,"Denoise":20,"Sharpness":20,"FlipMode":2,)"
    R"("SpecialEffectMode":2,"Zoom":10,"Pan":5,"Tilt":5,"FlickMode":1,"JpegQual":90,"eHDRMode":1,"eHDRRatioMin":1,)"
    R"("eHDRRatioMax":16,"eHDRAtmWeight":25,"eHDRAtmMax":40,"eHDRExposureMinNumber":1,"eHDRExposureMaxNumber":4}})";

// kKora builds a UCB module camera with the record on its MCU device. kKorb builds a UCA module
// camera with the record in its EEPROM, behind the header content; the tests call this the AP1302
// module.
enum class Line { kKora, kKorb };

// A camera of `line` whose module keeps `record` where that line keeps it.
struct ModuleSetup {
  // Defaults: the realistic record, a version 3 header with the default offset and length, and
  // bridge version 24.7.3.0. The reset still accepts that bridge version and refuses 24.7.2.0.
  Blob record = kRealistic;
  // The header's first byte is the version the gate checks; HeaderBelowVersionThree overwrites it
  // with 2.
  Blob header = winsim::BootHeaderBytes(Header());
  std::array<uint8_t, 4> bridge = {24, 7, 3, 0};

  // Copies the test header and overrides only the two fields that place the KORB record.
  static winsim::SimBootHeader Header(uint16_t offset = kContentOffset, uint32_t length = kContentLen) {
    winsim::SimBootHeader header = testsupport::HeaderV3();
    header.contentOffset = offset;
    header.contentLen = length;
    return header;
  }
};

// For KORA the record is appended to device 0 at kMcuRecord. For KORB it goes to device 1 at
// kEepromRecord, and a second register space at kEepromAddress + 1 is added so that addresses from
// 64 KiB on land on a real device.
winsim::SimCamera ModuleCamera(Line line, const ModuleSetup& setup) {
  if (line == Line::kKora) {
    winsim::SimCamera camera = testsupport::UcbModuleCamera("cam", setup.bridge, setup.header, {24, 7, 1, 1});
    camera.extensionUnit->i2cDevices[0].contents.push_back({kMcuRecord, setup.record});
    return camera;
  }
  winsim::SimCamera camera = testsupport::UcaModuleCamera("cam", setup.bridge, setup.header);
  camera.extensionUnit->i2cDevices[1].contents.push_back({kEepromRecord, setup.record});
  camera.extensionUnit->i2cDevices.push_back(testsupport::RegisterSpace(kEepromAddress + 1));
  return camera;
}

// The families of every case of this program: the SDK reads its configuration once per process.
constexpr const char* kFamilies =
    "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n[UCC]\nproducts = SimCam UC\n";

class OSPProfiles : public ModuleCameraTest {
 protected:
  // Every case must pass the same family text, since the configuration is read once per process.
  OSPProfiles() : ModuleCameraTest(kFamilies) {}

  // Stores the line first, so that RecordDevice, RecordRegister and PeekRecord address that line's
  // module.
  std::shared_ptr<ZkCamera> Open(Line line, const ModuleSetup& setup = {}) {
    line_ = line;
    return OpenCamera(ModuleCamera(line, setup));
  }

  // The module device and register of the record's first byte.
  uint8_t RecordDevice() const { return line_ == Line::kKora ? kMcuAddress : kEepromAddress; }
  // KORB's register is fixed at 0x1080 here, which matches the default header. Tests that change
  // the header poke the registers themselves.
  uint32_t RecordRegister() const { return line_ == Line::kKora ? kMcuRecord : kEepromRecord; }
  // Reads the module directly, bypassing the SDK. With the default count of 1 it returns just the
  // flag byte at the record's start.
  Blob PeekRecord(std::size_t count = 1) const {
    return winsim::PeekModule("cam", RecordDevice(), RecordRegister(), count);
  }

  // Keeps only bridge requests with selector 7, the path a flag write takes. An empty result
  // proves no write was attempted.
  std::vector<winsim::BridgeRequest> FlagRequests() const {
    std::vector<winsim::BridgeRequest> requests;
    for (const winsim::BridgeRequest& request : winsim::BridgeRequests("cam")) {
      if (request.selector == 7) requests.push_back(request);
    }
    return requests;
  }

  // The base class is constructed before this member, so config_.Path() is already valid when the
  // working directory is switched to it for the fixture's lifetime.
  WorkingDirectory cwd_{config_.Path()};
  // Capturing starts at construction, so lines logged while opening the camera are included too.
  LogCapture log_;
  Line line_ = Line::kKora;
};

// A record, the text it renders on a module line, and the warning it gives (none: no warning).
struct RenderCase {
  const char* name;
  Line line;
  Blob record;
  std::string json;
  const char* warning;
};

class OSPRendering : public OSPProfiles, public testing::WithParamInterface<RenderCase> {};

// The text is read twice. Both reads must give identical text, and each read logs the warning
// again, hence two warnings for a bad checksum.
TEST_P(OSPRendering, GivesTheTextByteForByte) {
  ModuleSetup setup;
  setup.record = GetParam().record;
  Open(GetParam().line, setup);
  for (int read = 0; read < 2; ++read) {
    // Seeding the string with "untouched" shows the export replaces the whole string rather than
    // appending to it.
    std::string json = "untouched";
    ASSERT_EQ(ZkGetOSPProfileConfig(camera_, json), 0);
    EXPECT_EQ(json, GetParam().json) << "read " << read;
  }
  std::size_t warnings = 0;
  for (const LogLine& line : log_.Lines()) warnings += line.level == ZK_LOG_LEVEL_WARN ? 1 : 0;
  // Only warnings are counted, so lines at other levels logged while opening do not affect the
  // count.
  EXPECT_EQ(warnings, GetParam().warning != nullptr ? 2u : 0u);
  if (GetParam().warning != nullptr) {
    EXPECT_TRUE(log_.Has(GetParam().warning)) << GetParam().warning;
  }
}

// The two lines spell the checksum warning differently: KORA brackets each value and capitalises
// "Profile"; KORB uses one bracket pair around both values.
INSTANTIATE_TEST_SUITE_P(Records, OSPRendering,
                         testing::Values(RenderCase{"KoraRealistic", Line::kKora, kRealistic, kKoraRealistic, nullptr},
                                         RenderCase{"KoraZero", Line::kKora, kZero, kKoraZero, nullptr},
                                         RenderCase{"KoraBadChecksum", Line::kKora, BadChecksum(), kKoraRealistic,
                                                    "] Profile checksum mismatch, [0x0A1F] <-> [0x0000]"},
                                         RenderCase{"KorbRealistic", Line::kKorb, kRealistic, kKorbRealistic, nullptr},
                                         RenderCase{"KorbZero", Line::kKorb, kZero, kKorbZero, nullptr},
                                         RenderCase{"KorbBadChecksum", Line::kKorb, BadChecksum(), kKorbRealistic,
                                                    "] profile checksum mismatch, [0x0A1F <-> 0x0000"}),
                         [](const auto& info) { return std::string(info.param.name); });

class OSPLine : public OSPProfiles, public testing::WithParamInterface<Line> {};

// An erased module passes the header gate with 0xFF; the AP1302 module's record address then wraps to 0xFFFE.
TEST_P(OSPLine, ErasedModuleRendersItsErasedRecordWithAWarning) {
  // 125 bytes is the header read length (see AP1302ModuleWithoutItsHeaderFails). An erased version
  // byte of 0xFF still passes the version-3 gate.
  ModuleSetup setup;
  setup.header = Blob(125, 0xFF);
  setup.record = Blob(80, 0xFF);
  // For KORB the offset 0xFFFF plus length 0xFFFFFFFF wraps to register 0xFFFE. A 64 KiB erased
  // header makes that register read 0xFF too.
  if (GetParam() == Line::kKorb) setup.header = Blob(0x10000, 0xFF);
  Open(GetParam(), setup);
  std::string json;
  ASSERT_EQ(ZkGetOSPProfileConfig(camera_, json), 0);
  EXPECT_NE(json.find(R"("CameraProfile":{"Width":65535,"Height":65535,"Framerate":255,"PixelFormat":"NONE",)"),
            std::string::npos)
      << json;
  // The computed checksum of the erased record is 0x4DB2, against a stored 0xFFFF, in each line's
  // spelling.
  EXPECT_TRUE(log_.Has(GetParam() == Line::kKora ? "[0x4DB2] <-> [0xFFFF]" : "[0x4DB2 <-> 0xFFFF")) << json;
}

// Below version 3, all three exports refuse and leave their outputs unchanged. Each logs the
// refusal once (three lines in all), and the flag write never reaches the bridge.
TEST_P(OSPLine, HeaderBelowVersionThreeRefusesEveryOperation) {
  ModuleSetup setup;
  setup.header[0] = 2;
  Open(GetParam(), setup);
  std::string json = "untouched";
  ZK_OSP_PROFILE_FLAG flag{7};
  EXPECT_EQ(ZkGetOSPProfileConfig(camera_, json), -1);
  EXPECT_EQ(ZkGetOSPProfileFlag(camera_, flag), -1);
  EXPECT_EQ(ZkSetOSPProfileFlag(camera_, ZK_OSP_PROFILE_FLAG{1}), -1);
  EXPECT_EQ(json, "untouched");
  EXPECT_EQ(flag, ZK_OSP_PROFILE_FLAG{7});
  std::size_t refusals = 0;
  for (const LogLine& line : log_.Lines()) {
    refusals += LogCapture::EndsWith(line.text, "] OSP profile only support header v3 or higher.") ? 1 : 0;
  }
  EXPECT_EQ(refusals, 3u);
  EXPECT_TRUE(FlagRequests().empty());
}

// Poking 0x5A at the record's first byte shows the flag is read from there.
TEST_P(OSPLine, FlagIsReadFromTheRecordAndWrittenThroughTheBridge) {
  Open(GetParam());
  winsim::PokeModule("cam", RecordDevice(), RecordRegister(), Blob{0x5A});
  ZK_OSP_PROFILE_FLAG flag{};
  ASSERT_EQ(ZkGetOSPProfileFlag(camera_, flag), 0);
  EXPECT_EQ(flag, ZK_OSP_PROFILE_FLAG{0x5A});

  // 0x1A5 does not fit a byte. Exactly one selector-7 request carries only 0xA5, and the module's
  // first record byte becomes 0xA5.
  ASSERT_EQ(ZkSetOSPProfileFlag(camera_, ZK_OSP_PROFILE_FLAG{0x1A5}), 0);
  const std::vector<winsim::BridgeRequest> requests = FlagRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (winsim::BridgeRequest{7, 0x01, 1, {0xA5}, true})) << "only the low byte is sent";
  EXPECT_EQ(PeekRecord(), Blob{0xA5});
  ASSERT_EQ(ZkGetOSPProfileFlag(camera_, flag), 0);
  EXPECT_EQ(flag, ZK_OSP_PROFILE_FLAG{0xA5});
  std::string json;
  // The flag byte changed but the stored checksum did not. The text still renders, and its last
  // log line is the mismatch warning.
  EXPECT_EQ(ZkGetOSPProfileConfig(camera_, json), 0) << "the module keeps the old checksum: a warning only";
  EXPECT_EQ(log_.Lines().back().level, ZK_LOG_LEVEL_WARN);
}

// After a reset the record's first byte is 2, written by a single selector-7 request.
TEST_P(OSPLine, ResetWritesTheISPDefaultsThenFlagTwo) {
  Open(GetParam());
  ASSERT_EQ(ZkResetOSPProfileConfig(camera_), 0);
  EXPECT_EQ(PeekRecord(), Blob{0x02});
  EXPECT_EQ(FlagRequests().size(), 1u);
}

TEST_P(OSPLine, RefusedFlagWriteFails) {
  Open(GetParam());
  // Every selector-7 request returns E_FAIL. The export returns -1 and the module keeps the
  // realistic record's first byte.
  testsupport::PlanPropertyFaults("cam")->Add(testsupport::XuFault(7, winsim::Fault::Result(E_FAIL)));
  EXPECT_EQ(ZkSetOSPProfileFlag(camera_, ZK_OSP_PROFILE_FLAG{2}), -1);
  EXPECT_TRUE(log_.Has("] Set OSP profile flag failed."));
  EXPECT_EQ(PeekRecord(), Blob{kRealistic[0]});
}

// Failed reads of the record or its flag byte: -1 with the outputs untouched and the line's message.
TEST_P(OSPLine, FailedReadsLeaveTheOutputs) {
  Open(GetParam());
  // Stalling the 2-byte read at the record's start makes both the text and the flag export fail,
  // so each of them reads those two bytes before anything else.
  testsupport::PlanI2cFaults("cam")->Add({winsim::I2cRequest::ToRegister(RecordDevice(), RecordRegister(), 2),
                                          winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  std::string json = "untouched";
  ZK_OSP_PROFILE_FLAG flag{7};
  EXPECT_EQ(ZkGetOSPProfileConfig(camera_, json), -1);
  EXPECT_EQ(ZkGetOSPProfileFlag(camera_, flag), -1);
  EXPECT_EQ(json, "untouched");
  EXPECT_EQ(flag, ZK_OSP_PROFILE_FLAG{7});
  EXPECT_TRUE(log_.Has(GetParam() == Line::kKora ? "] Get profile from EEPROM fail" : "] Get profile check Failed"));
  EXPECT_TRUE(log_.Has("] Check Profile Fail!"));
}

// The record's messages as each module line spells them, byte for byte, at the line of their call.
struct RecordMessageCase {
  const char* name;
  Line line;
  // When true, a stall hides the record's wrong checksum and the export returns -1. When false,
  // the checksum warning is expected and the export returns 0.
  bool readFails;  // else the record's checksum is wrong
  ZK_LOG_LEVEL level;
  // Expected message text, checked by ExpectWrittenAtCall together with the source file and the
  // call named in `call`.
  const char* shape;
  const char* call;
};

class OSPRecordMessage : public OSPProfiles, public testing::WithParamInterface<RecordMessageCase> {};

TEST_P(OSPRecordMessage, IsWrittenAsTheLineSpellsIt) {
  ModuleSetup setup;
  setup.record = BadChecksum();
  Open(GetParam().line, setup);
  if (GetParam().readFails) {
    testsupport::PlanI2cFaults("cam")->Add({winsim::I2cRequest::ToRegister(RecordDevice(), RecordRegister(), 2),
                                            winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  }
  std::string json;
  EXPECT_EQ(ZkGetOSPProfileConfig(camera_, json), GetParam().readFails ? -1 : 0);
  ExpectWrittenAtCall(log_, GetParam().level, GetParam().shape, "sdk/families/OSPProfile.cpp", GetParam().call);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OSPRecordMessage,
    testing::Values(
        RecordMessageCase{"KoraReadFailure", Line::kKora, true, ZK_LOG_LEVEL_ERROR,
                          "[KORAOSPProfile::GetOSPProfilePrivate][#] Get profile from EEPROM fail",
                          "messages.readFailure"},
        RecordMessageCase{"KorbReadFailure", Line::kKorb, true, ZK_LOG_LEVEL_ERROR,
                          "[KORBOSPProfile::GetOSPProfilePrivate][#] Get profile check Failed", "messages.readFailure"},
        RecordMessageCase{"KoraChecksum", Line::kKora, false, ZK_LOG_LEVEL_WARN,
                          "[KORAOSPProfile::GetOSPProfilePrivate][#] Profile checksum mismatch, [0x0A1F] <-> [0x0000]",
                          "messages.checksumMismatch"},
        RecordMessageCase{"KorbChecksum", Line::kKorb, false, ZK_LOG_LEVEL_WARN,
                          "[KORBOSPProfile::GetOSPProfilePrivate] [#] profile checksum mismatch, [0x0A1F <-> 0x0000",
                          "messages.checksumMismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Lines, OSPLine, testing::Values(Line::kKora, Line::kKorb),
                         [](const auto& info) { return info.param == Line::kKora ? "Kora" : "Korb"; });

// Stalling every 125-byte read denies the header. Each of the two exports then fails and logs "Get
// bootdata header fail" once.
TEST_F(OSPProfiles, AP1302ModuleWithoutItsHeaderFails) {
  Open(Line::kKorb);
  testsupport::PlanI2cFaults("cam")->Add({[](const winsim::I2cRequest& request) { return request.readLength == 125; },
                                          winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  std::string json;
  ZK_OSP_PROFILE_FLAG flag{};
  EXPECT_EQ(ZkGetOSPProfileConfig(camera_, json), -1);
  EXPECT_EQ(ZkGetOSPProfileFlag(camera_, flag), -1);
  std::size_t failures = 0;
  for (const LogLine& line : log_.Lines()) failures += LogCapture::EndsWith(line.text, "] Get bootdata header fail");
  EXPECT_EQ(failures, 2u);
}

// Where the AP1302 module's record lies: the header's content offset plus length, on the next device address from
// 64 KiB on.
struct AddressCase {
  const char* name;
  uint16_t offset;
  uint32_t length;
  uint8_t device;
  uint16_t reg;
};

class OSPRecordAddress : public OSPProfiles, public testing::WithParamInterface<AddressCase> {};

// Both devices get a different byte at the expected register, so the flag value shows which device
// was read. 0xFF00 + 0x0100 = 0x10000 gives device kEepromAddress + 1 at register 0, so the flag
// reads 0x55.
TEST_P(OSPRecordAddress, FollowsTheHeader) {
  const AddressCase& row = GetParam();
  ModuleSetup setup;
  setup.header = winsim::BootHeaderBytes(ModuleSetup::Header(row.offset, row.length));
  Open(Line::kKorb, setup);
  winsim::PokeModule("cam", kEepromAddress, row.reg, Blob{0x54});
  winsim::PokeModule("cam", kEepromAddress + 1, row.reg, Blob{0x55});
  ZK_OSP_PROFILE_FLAG flag{};
  ASSERT_EQ(ZkGetOSPProfileFlag(camera_, flag), 0);
  EXPECT_EQ(flag, ZK_OSP_PROFILE_FLAG{row.device});
}

// 0xFFF0 + 0x000F = 0xFFFF is still on the first device; 0xFFF0 + 0x000E = 0xFFFE likewise.
INSTANTIATE_TEST_SUITE_P(Headers, OSPRecordAddress,
                         testing::Values(AddressCase{"BehindTheContent", 0x0080, 0x1000, 0x54, 0x1080},
                                         AddressCase{"LastRegisterStays", 0xFFF0, 0x000F, 0x54, 0xFFFF},
                                         AddressCase{"SumOfPartsBelowTheLimit", 0xFFF0, 0x000E, 0x54, 0xFFFE},
                                         AddressCase{"NextDeviceAt64KiB", 0xFF00, 0x0100, 0x55, 0x0000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default world's flash modules, on its UCB and UCC cameras.
class OSPDefaultWorld : public ModuleCameraTest {
 protected:
  OSPDefaultWorld() : ModuleCameraTest(kFamilies) {}

  // The camera whose device name begins with `name`.
  void Open(const std::string& name) {
    // Closes any earlier camera before opening a new one. The position in the discovered names is
    // used as the index for ZkInitialCameraDevice, and names match by prefix via rfind(name, 0) ==
    // 0.
    Close();
    std::vector<std::string> names;
    ZkDiscoverCameraDevices(names);
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& found) { return found.rfind(name, 0) == 0; });
    // An ASSERT in a void helper only returns from the helper. The calling test continues with
    // whatever camera_ was left.
    ASSERT_NE(found, names.end()) << name << " among " << testing::PrintToString(names);
    camera_ = ZkInitialCameraDevice(static_cast<int>(found - names.begin()));
    ASSERT_EQ(ZkOpen(camera_), 0);
  }
  void Close() {
    // ZkClose is called only when a camera is held; reset then drops the reference either way.
    if (camera_) ZkClose(camera_);
    camera_.reset();
  }
  // The camera leaves and comes back with the same module.
  void Replug(const std::string& id) {
    Close();
    // The description is fetched before Detach, then attached again under the same id.
    const std::optional<winsim::SimCamera> description = winsim::World::Get().Find(id);
    ASSERT_TRUE(description) << id;
    winsim::World::Get().Detach(id);
    winsim::World::Get().Attach(*description);
  }
  ZK_OSP_PROFILE_FLAG Flag() {
    // 0x77 is neither tested value, so a read that writes nothing shows up as a mismatch.
    ZK_OSP_PROFILE_FLAG flag{0x77};
    EXPECT_EQ(ZkGetOSPProfileFlag(camera_, flag), 0);
    return flag;
  }
};

TEST_F(OSPDefaultWorld, FlagReadsBackAlsoAfterAReplug) {
  // The default world replaces the fixture's cameras; both its UCB and UCC cameras carry flash
  // modules.
  winsim::World::Get().LoadDefault();
  for (const auto& [id, name] : {std::pair{"ucb", "SimCam UB100"}, {"ucc", "SimCam UC100"}}) {
    // Writing 2 after 0x5A checks that the second write replaces the first, both before and after
    // a replug.
    for (const ZK_OSP_PROFILE_FLAG value : {ZK_OSP_PROFILE_FLAG{0x5A}, ZK_OSP_PROFILE_FLAG{2}}) {
      SCOPED_TRACE(std::string(id) + " flag " + std::to_string(value));
      Open(name);
      ASSERT_EQ(ZkSetOSPProfileFlag(camera_, value), 0);
      EXPECT_EQ(Flag(), value);
      Replug(id);
      Open(name);
      EXPECT_EQ(Flag(), value);
    }
  }
}

TEST_F(OSPProfiles, ResetOnAnOldBridgeRestoresTheDefaultsAndFailsInTheGate) {
  ModuleSetup setup;
  setup.bridge = {24, 7, 2, 0};
  Open(Line::kKorb, setup);
  EXPECT_EQ(ZkResetOSPProfileConfig(camera_), -1);
  EXPECT_TRUE(log_.Has("] OSP profile only support USB firmware version higher than 24.07.03.00."));
  EXPECT_TRUE(FlagRequests().empty());
  EXPECT_EQ(PeekRecord(), Blob{kRealistic[0]});
}

}  // namespace
