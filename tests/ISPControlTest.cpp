// The ISP control layer through its exports: the property table, the lookup refusals, the dispatch to the family
// slots, the exposure file, the defaults and the guards.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/eHDRTestProducts.h"

namespace {

// Registering the environment at static initialization makes the eHDR test products available
// before any test runs; gtest takes ownership of the pointer, and the constant exists only to
// force that registration, hence [[maybe_unused]].
[[maybe_unused]] testing::Environment* const kEhdrProducts = testing::AddGlobalTestEnvironment(new eHDRTestProducts);

// Camera() uses this pid by default. Under it, the model gets the defaults list without the eHDR
// rows, even when its name carries a sensor number.
constexpr uint16_t kPlainPid = 0x00F3;
constexpr uint16_t kEhdrPid = 0x0821;

// Each test runs in a process of its own: the manager reads this configuration at its first use. The working
// directory is the test's folder, so that no exposure file but the test's own is found.
class ISPControl : public testing::Test {
 protected:
  // The variable must be set before the first SDK call, because the manager reads the
  // configuration once. Only names under the listed products count as UCA or UCB cameras, so "USB
  // Webcam" stays generic.
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    winsim::World::Get().Clear();
  }
  void TearDown() override {
    // Dropping the SDK's camera before clearing the world releases it while its simulated device
    // is still attached.
    camera_.reset();
    winsim::World::Get().Clear();
  }

  // The only camera of the world, named `name`, as the SDK creates it (not opened).
  std::shared_ptr<ZkCamera> Camera(const std::wstring& name, uint16_t pid = kPlainPid) {
    // The test attaches one camera and takes index 0, so each test should call this at most once;
    // a second call would attach a second device.
    winsim::World::Get().Attach(winsim::MakeCamera("cam", name, testsupport::kTestVid, pid));
    camera_ = ZkInitialCameraDevice(0);
    return camera_;
  }

  void WriteExposureFile(const std::string& text) { config_.Write("ZkExposure.yaml", text); }

  TempDir config_;
  // Members are built in declaration order, so config_'s folder exists before the working
  // directory moves into it; the locator then finds only the test's own ZkExposure.yaml.
  WorkingDirectory cwd_{config_.Path()};
  std::shared_ptr<ZkCamera> camera_;
};

// One row of the property table as ZkGetISPImageProcessingRange reports it, after scaling.
struct RangeRow {
  ZK_ISP_IMAGE_PROPERTIES property;
  int min;
  int max;
  int step;
  int defaultValue;
};

class ISPTable : public ISPControl, public testing::WithParamInterface<RangeRow> {};

TEST_P(ISPTable, ExportsTheScaledRow) {
  const RangeRow& row = GetParam();
  Camera(L"SimCam UA100");
  // Outputs start at zero, so a row whose expected value is zero still proves the call wrote every
  // field.
  int min = 0, max = 0, step = 0, defaultValue = 0;
  EXPECT_EQ(ZkGetISPImageProcessingRange(camera_, row.property, min, max, step, defaultValue), 0);
  EXPECT_EQ(min, row.min);
  EXPECT_EQ(max, row.max);
  EXPECT_EQ(step, row.step);
  EXPECT_EQ(defaultValue, row.defaultValue);
}

// The test name uses the numeric property id, because the enum has no printable name here;
// brightness yields a name such as "Property0".
INSTANTIATE_TEST_SUITE_P(
    Properties, ISPTable,
    testing::Values(
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS, -10, 10, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_CONTRAST, -50, 50, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_SATURATION, 0, 50, 1, 10},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE, 0, 1, 1, 1},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE, 2300, 15000, 1, 5000},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE, 0, 2, 1, 1},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, 1, 1000000, 1, 33333},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, 1, 1000000, 1, 16666},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM, 1, 1000000, 1, 66666},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_GAIN, 1, 255, 1, 1}, RangeRow{ZK_ISP_IMAGE_PROPERTIES_GAMMA, 4, 79, 1, 22},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_SHARPNESS, -20, 20, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION, -150, 150, 1, 10},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS, 0, 4, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_DENOISE, -20, 20, 1, 0}, RangeRow{ZK_ISP_IMAGE_PROPERTIES_FLIP, 0, 3, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_PAN, 0, 10, 1, 5}, RangeRow{ZK_ISP_IMAGE_PROPERTIES_TILT, 0, 10, 1, 5},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM, 10, 80, 1, 10},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE, 0, 3, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY, 0, 255, 1, 233},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE, 0, 3, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE, 0, 1, 1, 0},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM, 1, 4, 1, 1},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_MAXIMUM, 1, 4, 1, 4},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MIN, 1, 128, 1, 12},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX, 1, 128, 1, 24},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT, 0, 100, 0, 25},
        RangeRow{ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX, 10, 80, 1, 50}),
    [](const testing::TestParamInfo<RangeRow>& info) { return "Property" + std::to_string(info.param.property); });

TEST_F(ISPControl, PropertiesWithoutARowAreRefusedByEachOperation) {
  Camera(L"SimCam UA100");
  LogCapture capture;
  // The values -1 and 29 lie just outside the ids 0 to 28 that the eHDR defaults list visits, so
  // each has no table row.
  for (const int id : {-1, 29}) {
    const auto property = static_cast<ZK_ISP_IMAGE_PROPERTIES>(id);
    // The sentinel 7 shows that a refused call writes none of its outputs.
    int value = 7, autoFlag = 7, min = 7, max = 7, step = 7, defaultValue = 7;
    EXPECT_EQ(ZkGetISPImageProcessing(camera_, property, value, autoFlag), -1);
    EXPECT_EQ(ZkGetISPImageProcessingRange(camera_, property, min, max, step, defaultValue), -1);
    EXPECT_EQ(ZkSetISPImageProcessing(camera_, property, 0), -1);
    EXPECT_EQ(std::vector<int>({value, autoFlag, min, max, step, defaultValue}), std::vector<int>(6, 7));
    for (const char* operation : {"GetISPImageProcessing", "GetISPImageProcessingRange", "SetISPImageProcessing"}) {
      const std::string tail = std::string("] ") + operation + " failed: PropID: " + std::to_string(id);
      // A refusal is expected as "[error] [ZkZelkorCamera::<op>][<line>] <op> failed: PropID:
      // <id>"; the head and tail are matched separately because the source line number in between
      // varies.
      const std::string head = std::string("[error] [ZkZelkorCamera::") + operation + "][";
      bool found = false;
      for (const LogLine& line : capture.Lines()) {
        found = found || (line.text.find(head) != std::string::npos && LogCapture::EndsWith(line.text, tail));
      }
      EXPECT_TRUE(found) << operation << " " << id;
    }
  }
}

// The families give the slots their bodies later; today every slot answers its default body.
TEST_F(ISPControl, GetAndSetAnswerWhatTheSlotsGive) {
  Camera(L"SimCam UA100");
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  LogCapture capture;
  int value = 77;
  int autoFlag = 5;
  // Gain goes through an integer slot whose default body returns -1 without touching the value, so
  // 77 survives.
  EXPECT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_GAIN, value, autoFlag), -1);
  EXPECT_EQ(value, 77) << "an integer getter writes the value itself";
  // Gamma goes through a floating slot. The layer converts its own zero into the value even though
  // the slot fails, which the trace line below confirms with PropID 10.
  EXPECT_EQ(ZkGetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_GAMMA, value, autoFlag), -1);
  EXPECT_EQ(value, 0) << "a floating getter's value comes from the layer's own zero";
  EXPECT_EQ(autoFlag, 5);
  EXPECT_TRUE(capture.Has("] GetISPImageProcessing: ret: -1, PropID: 10, Value: 0"));
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_GAIN, 2), -1);
  EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_GAMMA, 22), -1);
}

// The properties whose default the defaults reset writes, from its error lines, in order.
std::vector<int> DefaultsWritten(const LogCapture& capture) {
  // Each failed default write logs this marker followed by the property id; stoi reads the leading
  // digits and stops at the end of the id.
  const std::string marker = "[error] SetISPImageProcessingDefault failed: PropID: ";
  std::vector<int> properties;
  for (const LogLine& line : capture.Lines()) {
    const std::size_t at = line.text.find(marker);
    if (at != std::string::npos) properties.push_back(std::stoi(line.text.substr(at + marker.size())));
  }
  return properties;
}

struct DefaultsCase {
  const char* name;
  std::wstring cameraName;
  uint16_t pid;
  std::vector<int> written;
};

class ISPDefaults : public ISPControl, public testing::WithParamInterface<DefaultsCase> {};

TEST_P(ISPDefaults, VisitTheRowsInTheirOrderAndGoOnAfterFailures) {
  Camera(GetParam().cameraName, GetParam().pid);
  ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  LogCapture capture;
  // The reset returns 0 even though every slot refuses, because it logs each failure and goes on
  // to the next row.
  EXPECT_EQ(ZkSetISPImageProcessingDefault(camera_), 0);
  EXPECT_EQ(DefaultsWritten(capture), GetParam().written);
  // The trace line on entry must come before any per-property line, which shows the entry is
  // logged first.
  const std::string first = capture.Lines().front().text;
  EXPECT_NE(first.find("[trace] [ZkZelkorCamera::SetISPImageProcessingDefault]["), std::string::npos) << first;
  EXPECT_TRUE(LogCapture::EndsWith(first, "] SetISPImageProcessingDefault")) << first;
}

// Ids are listed in visiting order, not in numeric order. The eHDR list is the plain list followed
// by 22 to 28; 21 appears in neither list.
const std::vector<int> kPlainDefaults = {5, 6, 7, 8, 9, 3, 12, 4, 0, 1, 2, 11, 14, 19, 20, 18, 16, 17, 10, 13, 15};
const std::vector<int> kEhdrDefaults = {5,  6,  7,  8,  9,  3,  12, 4,  0,  1,  2,  11, 14, 19,
                                        20, 18, 16, 17, 10, 13, 15, 22, 23, 24, 25, 26, 27, 28};

// The cases show that the pid decides the list and the name does not. An "AR0821" name with the
// plain pid still gets the plain list, and one UB name gets either list depending on 0x0831,
// 0x0845 or 0x082A.
INSTANTIATE_TEST_SUITE_P(
    Cameras, ISPDefaults,
    testing::Values(DefaultsCase{"ModelWithoutEhdr", L"SimCam UA100", kPlainPid, kPlainDefaults},
                    DefaultsCase{"SensorNumberInTheNameIsNotEnough", L"SimCam UA100 AR0821", kPlainPid, kPlainDefaults},
                    DefaultsCase{"FirstEhdrModel", L"SimCam UA100", kEhdrPid, kEhdrDefaults},
                    DefaultsCase{"ConfiguredEhdrModel", L"SimCam UB100", 0x0831, kEhdrDefaults},
                    DefaultsCase{"ModelNotConfigured", L"SimCam UB100", 0x0845, kPlainDefaults},
                    DefaultsCase{"UpperCaseDigitsAreOneModel", L"SimCam UB100", 0x082A, kEhdrDefaults}),
    [](const testing::TestParamInfo<DefaultsCase>& info) { return info.param.name; });

TEST_F(ISPControl, ExposureDefaultsStayWithoutAFile) {
  Camera(L"SimCam UA100");
  LogCapture capture;
  int min = 0, max = 0, step = 0, defaultValue = 0;
  // The return value is not checked here; the test is about the default and about the single line
  // the locator logs.
  ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, min, max, step, defaultValue);
  EXPECT_EQ(defaultValue, 16666);
  ASSERT_EQ(capture.Lines().size(), 1u) << "only the locator's line";
  EXPECT_NE(capture.Lines()[0].text.find("[error] Config file not found at: " + config_ / "ZkExposure.yaml"),
            std::string::npos);
}

// An unopened camera cannot read its sensor format: the file is found, the defaults stay, with the layer's line.
TEST_F(ISPControl, ExposureDefaultsStayWhenTheSensorFormatCannotBeRead) {
  // The file has an entry for the sensor, but a camera that is not opened cannot read its format,
  // so the entry is never consulted.
  WriteExposureFile("SimCam UA: {sensors: {UA100: {formats: {Unknown: {ranges: []}}}}}\n");
  Camera(L"SimCam UA100");
  LogCapture capture;
  int min = 0, max = 0, step = 0, defaultValue = 0;
  EXPECT_EQ(
      ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM, min, max, step, defaultValue), 0);
  EXPECT_EQ(std::vector<int>({min, max, step, defaultValue}), std::vector<int>({1, 1000000, 1, 66666}));
  EXPECT_TRUE(capture.Has("] GetCurrentSensorFormat failed"));
}

TEST_F(ISPControl, MalformedExposureFileLeavesTheDefaults) {
  // The unclosed bracket makes the YAML unparsable. The range call still returns 0 with the
  // built-in defaults and logs one error from GetISPExposureRange.
  WriteExposureFile("SimCam UA: {sensors: [\n");
  Camera(L"SimCam UA100");
  LogCapture capture;
  int min = 0, max = 0, step = 0, defaultValue = 0;
  EXPECT_EQ(
      ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, min, max, step, defaultValue), 0);
  EXPECT_EQ(defaultValue, 16666);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_NE(capture.Lines()[0].text.find("[error] [ZkZelkorCamera::GetISPExposureRange]["), std::string::npos);
  // The same broken file must not make the defaults reset fail either.
  EXPECT_EQ(ZkSetISPImageProcessingDefault(camera_), 0);
}

struct GuardCase {
  const char* name;
  bool generic;  // a generic camera, else none
};

class ISPGuards : public ISPControl, public testing::WithParamInterface<GuardCase> {};

TEST_P(ISPGuards, RefuseCamerasWithoutAModule) {
  // "USB Webcam" matches no configured product, so it becomes a generic camera; the other case
  // passes no camera at all.
  std::shared_ptr<ZkCamera> camera = GetParam().generic ? Camera(L"USB Webcam") : nullptr;
  LogCapture capture;
  int a = 9, b = 9, c = 9, d = 9;
  EXPECT_EQ(ZkGetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_GAIN, a, b), -1);
  EXPECT_EQ(ZkGetISPImageProcessingRange(camera, ZK_ISP_IMAGE_PROPERTIES_GAIN, a, b, c, d), -1);
  EXPECT_EQ(ZkSetISPImageProcessing(camera, ZK_ISP_IMAGE_PROPERTIES_GAIN, 1), -1);
  EXPECT_EQ(ZkSetISPImageProcessingDefault(camera), -1);
  // The sentinel 9 proves that neither refusal path writes the outputs.
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>(4, 9));
  for (const char* name : {"ZkGetISPImageProcessing", "ZkGetISPImageProcessingRange", "ZkSetISPImageProcessing",
                           "ZkSetISPImageProcessingDefault"}) {
    const std::string message = GetParam().generic ? std::string("USB Webcam: Cannot Support this Function: ") + name
                                                   : std::string(name) + ": Invalid Camera Pointer";
    EXPECT_TRUE(capture.Has("[error] " + message)) << message;
  }
  // Exactly four lines, one per export, show that each refusal stops before any deeper layer logs.
  EXPECT_EQ(capture.Lines().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ISPGuards,
                         testing::Values(GuardCase{"GenericCamera", true}, GuardCase{"NoCamera", false}),
                         [](const testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

// Module cameras whose sensor reports a format: the exposure file's range for it becomes the exposure defaults.
const char* const kModuleExposureFile = R"(
SimCam UB:
  sensors:
    UB100:
      formats:
        UYVY: {ranges: [{width: 1280, height: 720, min: 300, max: 30000}]}
SimCam UA:
  sensors:
    UA100:
      formats:
        UYVY:
          ranges:
            - {width: 1280, height: 720, min: 50, max: 10000}
            - {width: 1920, height: 1080, min: 100, max: 20000}
        MJPG: {ranges: [{width: 1920, height: 1080, min: 200, max: 40000}]}
        Unknown: {ranges: [{width: 1920, height: 1080, min: 7, max: 70}]}
)";

// The low 16 bits are packed big-endian: 1920 (0x0780) becomes {0x07, 0x80}.
winsim::Blob Word(int value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

// An opened module camera of the UCA family (else UCB) whose sensor runs `width` x `height` in format `code`.
class ModuleCamera : public ISPControl {
 protected:
  void Open(bool uca, int width, int height, uint8_t code) {
    // The numeric lists and the V3 boot header are passed to the module helpers as they stand.
    winsim::SimCamera camera = uca ? testsupport::UcaModuleCamera("cam", {24, 7, 3, 0}, Header())
                                   : testsupport::UcbModuleCamera("cam", {3, 2, 1, 0}, Header());
    // Width is stored at base and height at base + 2, so UCA uses 0x2000 and 0x2002 and UCB uses
    // 0x3100 and 0x3102. The format code sits in the second byte of formatRegister.
    const uint32_t base = uca ? 0x2000 : 0x3100;
    const uint32_t formatRegister = uca ? 0x2012 : 0x3104;
    // The UCA image processor is the first device of its bus, the UCB microcontroller the only one.
    camera.extensionUnit->i2cDevices[0].contents.push_back({base, Word(width)});
    camera.extensionUnit->i2cDevices[0].contents.push_back({base + 2, Word(height)});
    // In the cases below, code 0x50 selects the UYVY entry and 0x01 the MJPG entry; 0x02 selects
    // the Unknown entry.
    camera.extensionUnit->i2cDevices[0].contents.push_back({formatRegister, {0xAB, code}});
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    ASSERT_EQ(ZkOpen(camera_), 0);
    // Requests made while opening are cleared, so TunnelFrames later holds only the reads of the
    // range query.
    winsim::ClearBridgeRequests("cam");
  }

  // The exposure minimum's and maximum's defaults.
  std::pair<int, int> ExposureDefaults() {
    // The range and step of both exposure limits stay fixed at 1 to 1000000 by 1; only the default
    // follows the exposure file.
    int min = 0, max = 0, step = 0, minimum = 0, maximum = 0;
    EXPECT_EQ(ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, min, max, step, minimum),
              0);
    EXPECT_EQ(std::vector<int>({min, max, step}), std::vector<int>({1, 1000000, 1}));
    EXPECT_EQ(ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM, min, max, step, maximum),
              0);
    EXPECT_EQ(std::vector<int>({min, max, step}), std::vector<int>({1, 1000000, 1}));
    return {minimum, maximum};
  }

  static winsim::Blob Header() { return winsim::BootHeaderBytes(testsupport::HeaderV3()); }
};

struct SensorFormatCase {
  const char* name;
  bool uca;
  int width;
  int height;
  uint8_t code;
  int min;
  int max;
};

class ExposureBySensorFormat : public ModuleCamera, public testing::WithParamInterface<SensorFormatCase> {};

TEST_P(ExposureBySensorFormat, GivesTheFilesRangeAsDefaults) {
  const SensorFormatCase& c = GetParam();
  WriteExposureFile(kModuleExposureFile);
  // The file is written before the camera opens, so the first range query reads it.
  Open(c.uca, c.width, c.height, c.code);
  LogCapture capture;
  EXPECT_EQ(ExposureDefaults(), std::make_pair(c.min, c.max));
  // A successful lookup logs nothing; any line here means the file or the register reads failed.
  EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front().text;
}

// A range applies only to an exact width and height. For UCA UYVY, 1280x720 picks 50/10000 over
// the 1080 entry, while 640x480 has no entry and keeps 16666/66666.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExposureBySensorFormat,
    testing::Values(SensorFormatCase{"UcaUyvy1080", true, 1920, 1080, 0x50, 100, 20000},
                    SensorFormatCase{"UcaUyvy720", true, 1280, 720, 0x50, 50, 10000},
                    SensorFormatCase{"UcaMjpg", true, 1920, 1080, 0x01, 200, 40000},
                    SensorFormatCase{"UcaOtherCodeIsUnknown", true, 1920, 1080, 0x02, 7, 70},
                    SensorFormatCase{"UcaResolutionWithoutEntry", true, 640, 480, 0x50, 16666, 66666},
                    SensorFormatCase{"UcbUyvy", false, 1280, 720, 0x50, 300, 30000},
                    SensorFormatCase{"UcbFormatWithoutEntry", false, 1280, 720, 0x01, 16666, 66666}),
    [](const testing::TestParamInfo<SensorFormatCase>& info) { return info.param.name; });

struct RegisterCase {
  const char* name;
  bool uca;
  std::vector<winsim::Blob> frameHeads;  // the first six bytes of each tunnel request
};

class SensorFormatRegisters : public ModuleCamera, public testing::WithParamInterface<RegisterCase> {};

TEST_P(SensorFormatRegisters, AreReadThroughTheTunnelInOrder) {
  WriteExposureFile(kModuleExposureFile);
  Open(GetParam().uca, 1280, 720, 0x50);
  int min = 0, max = 0, step = 0, defaultValue = 0;
  // The result is ignored; only the bus traffic of the query matters.
  ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, min, max, step, defaultValue);
  std::vector<winsim::Blob> heads;
  for (const winsim::Blob& frame : testsupport::TunnelFrames("cam"))
    heads.emplace_back(frame.begin(), frame.begin() + 6);
  EXPECT_EQ(heads, GetParam().frameHeads);
}

// Bytes 2 and 3 of each head carry the register big-endian and bytes 4 and 5 the read length of 2,
// so the reads go in the order width, height, format.
INSTANTIATE_TEST_SUITE_P(Families, SensorFormatRegisters,
                         testing::Values(RegisterCase{"Uca",
                                                      true,
                                                      {{0x7B, 0x02, 0x20, 0x00, 0x00, 0x02},
                                                       {0x7B, 0x02, 0x20, 0x02, 0x00, 0x02},
                                                       {0x7B, 0x02, 0x20, 0x12, 0x00, 0x02}}},
                                         RegisterCase{"Ucb",
                                                      false,
                                                      {{0x91, 0x02, 0x31, 0x00, 0x00, 0x02},
                                                       {0x91, 0x02, 0x31, 0x02, 0x00, 0x02},
                                                       {0x91, 0x02, 0x31, 0x04, 0x00, 0x02}}}),
                         [](const testing::TestParamInfo<RegisterCase>& info) { return info.param.name; });

// A failed read of any of the three registers leaves the defaults, with the layer's line.
TEST_F(ModuleCamera, UnreadableFormatRegisterLeavesTheDefaults) {
  WriteExposureFile(kModuleExposureFile);
  Open(true, 1920, 1080, 0x50);
  // Each pass stalls one read of the device at 0x3D once; that fault is spent by the query in the
  // same pass, so the next register is tested on its own.
  for (const uint32_t reg : {0x2000u, 0x2002u, 0x2012u}) {
    testsupport::PlanI2cFaults("cam")->Add(
        {winsim::I2cRequest::ToRegister(0x3D, reg, 2), winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
    LogCapture capture;
    int min = 0, max = 0, step = 0, defaultValue = 0;
    EXPECT_EQ(
        ZkGetISPImageProcessingRange(camera_, ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM, min, max, step, defaultValue),
        0);
    EXPECT_EQ(defaultValue, 16666) << reg;
    EXPECT_TRUE(capture.Has("] GetCurrentSensorFormat failed")) << reg;
  }
  // All three faults are spent, so the 1920x1080 UYVY entry applies again and gives 100 and 20000.
  EXPECT_EQ(ExposureDefaults(), std::make_pair(100, 20000)) << "the bus is sound again";
}

TEST_F(ModuleCamera, MemberOfTheWrongTypeLeavesTheDefaults) {
  // "low" cannot be converted to an integer, so the whole lookup fails and the built-in defaults
  // stay.
  WriteExposureFile(
      "SimCam UA:\n  sensors:\n    UA100:\n      formats:\n        UYVY:\n          ranges:\n"
      "            - {width: 1920, height: 1080, min: low, max: 20000}\n");
  Open(true, 1920, 1080, 0x50);
  LogCapture capture;
  EXPECT_EQ(ExposureDefaults(), std::make_pair(16666, 66666));
  // There are two lines because ExposureDefaults makes two range calls and each one fails the same
  // conversion.
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_NE(capture.Lines()[0].text.find("[error] [ZkZelkorCamera::GetISPExposureRange]["), std::string::npos);
  EXPECT_NE(capture.Lines()[0].text.find("bad conversion"), std::string::npos);
}

// The defaults read the exposure file for the minimum and the maximum, and the module takes them.
TEST_F(ModuleCamera, DefaultsReadTheExposureFile) {
  WriteExposureFile(kModuleExposureFile);
  Open(true, 1920, 1080, 0x50);
  EXPECT_EQ(ZkSetISPImageProcessingDefault(camera_), 0);
  // The module receives the file's 100 and 20000 as two big-endian 32-bit words starting at
  // 0x2024: {0,0,0,100} and {0,0,0x4E,0x20}.
  EXPECT_EQ(winsim::PeekModule("cam", 0x3D, 0x2024, 8), (winsim::Blob{0, 0, 0, 100, 0, 0, 0x4E, 0x20}));
}

}  // namespace
