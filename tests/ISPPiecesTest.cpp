// The ISP layer's own pieces: value conversion, the range check, the eHDR model list and the exposure file.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "families/CheckRange.h"
#include "families/ExposureRangeFile.h"
#include "families/ISPRange.h"
#include "families/eHDRProductList.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/eHDRTestProducts.h"

namespace {

// Registering at namespace scope happens during static initialization, before any test runs. The
// test framework takes ownership of the environment and runs its set-up before the first test,
// which brings in the configured eHDR products that the eHDRProducts tests count.
[[maybe_unused]] testing::Environment* const kEhdrProducts = testing::AddGlobalTestEnvironment(new eHDRTestProducts);

struct ExportCase {
  double value;
  int scale;
  int exported;
};

class ExportedValue : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportedValue, IsComputedInHundredths) {
  EXPECT_EQ(ToExportedISPValue(GetParam().value, GetParam().scale), GetParam().exported);
}

// 1.16, 2.28 and 2.32 are what the setter receives for 29, 57 and 58 at scale 25: they read back unchanged.
INSTANTIATE_TEST_SUITE_P(Values, ExportedValue,
                         testing::Values(ExportCase{0.123, 10, 1}, ExportCase{-0.456, 10, -4}, ExportCase{1.0, 25, 25},
                                         ExportCase{29.0 / 25, 25, 29}, ExportCase{57.0 / 25, 25, 57},
                                         ExportCase{58.0 / 25, 25, 58}, ExportCase{2.2, 10, 22},
                                         ExportCase{0.005, 10, 0}, ExportCase{-0.005, 100, -1},
                                         ExportCase{-15.0, 10, -150}, ExportCase{0, 25, 0}));

// Each index from 0 to kISPPropertyCount - 1 must have a row, and -1 and 29 must have none. The
// loop index is cast because FindISPRange takes the enumeration type.
TEST(ISPRangeTable, HasARowForEachPropertyAndNoOther) {
  for (int property = 0; property < kISPPropertyCount; ++property) {
    EXPECT_NE(FindISPRange(static_cast<ZK_ISP_IMAGE_PROPERTIES>(property)), nullptr) << property;
  }
  EXPECT_EQ(FindISPRange(static_cast<ZK_ISP_IMAGE_PROPERTIES>(-1)), nullptr);
  EXPECT_EQ(FindISPRange(static_cast<ZK_ISP_IMAGE_PROPERTIES>(29)), nullptr);
}

TEST(ISPRangeTable, DefaultOrderVisitsEveryPropertyOnce) {
  const auto& order = ISPDefaultOrder();
  // Copying into a set drops repeats, so equal sizes mean no property occurs twice. Only the
  // first, seventh and last places are fixed by the test.
  EXPECT_EQ(std::set<ZK_ISP_IMAGE_PROPERTIES>(order.begin(), order.end()).size(), order.size());
  EXPECT_EQ(order.front(), ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE);
  EXPECT_EQ(order[6], ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION);
  EXPECT_EQ(order.back(), ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX);
}

// One CheckRange call. When integer is set, the int instantiation is used with these doubles cast
// to int, so integer rows use whole numbers. message is the expected text after the "[error] "
// prefix.
struct RangeCheckCase {
  const char* name;
  double value;
  double min;
  double max;
  bool integer;
  const char* message;  // null: accepted
};

class RangeCheck : public testing::TestWithParam<RangeCheckCase> {};

TEST_P(RangeCheck, AcceptsTheBoundsAndNamesARefusal) {
  const RangeCheckCase& c = GetParam();
  LogCapture capture;
  // The function name and 321 only feed the message, which shows them as "[function][321]" before
  // the field name. Both bounds are inclusive: 0, 4, -1 and 1 pass at their bounds, while 5, -1
  // against 0 ~ 4, 1.5 and 0.39 are refused. Doubles print without trailing zeros, as 1.5 and -1.
  const bool accepted = c.integer
                            ? CheckRange<int>(static_cast<int>(c.value), static_cast<int>(c.min),
                                              static_cast<int>(c.max), c.name, "ZkUCACamera::SetSpecialEffects", 321)
                            : CheckRange<double>(c.value, c.min, c.max, c.name, "ZkUCACamera::SetBrightness", 321);
  EXPECT_EQ(accepted, c.message == nullptr);
  if (c.message == nullptr) {
    // An accepted value must leave the log empty, not merely free of errors.
    EXPECT_TRUE(capture.Lines().empty());
  } else {
    EXPECT_TRUE(capture.Has(std::string("[error] ") + c.message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeCheck,
    testing::Values(
        RangeCheckCase{"Special Effects", 5, 0, 4, true,
                       "[ZkUCACamera::SetSpecialEffects][321] Special Effects out of range: 5 (valid range: "
                       "0 ~ 4)"},
        RangeCheckCase{"Special Effects", -1, 0, 4, true,
                       "[ZkUCACamera::SetSpecialEffects][321] Special Effects out of range: -1 (valid "
                       "range: 0 ~ 4)"},
        RangeCheckCase{"Special Effects", 0, 0, 4, true, nullptr},
        RangeCheckCase{"Special Effects", 4, 0, 4, true, nullptr},
        RangeCheckCase{"Brightness", 1.5, -1, 1, false,
                       "[ZkUCACamera::SetBrightness][321] Brightness out of range: 1.5 (valid range: -1 ~ "
                       "1)"},
        RangeCheckCase{"Gamma", 0.39, 0.4, 7.9, false,
                       "[ZkUCACamera::SetBrightness][321] Gamma out of range: 0.39 (valid range: 0.4 ~ "
                       "7.9)"},
        RangeCheckCase{"Brightness", -1, -1, 1, false, nullptr},
        RangeCheckCase{"Brightness", 1, -1, 1, false, nullptr}));

// The two built in and the three of the test configuration (eHDRTestProducts); none of its own making.
TEST(eHDRProducts, TheTwoBuiltInAndTheConfiguredOnes) {
  // Tries all 65536 four-digit lower-case hex texts. The buffer of 5 holds four digits and the
  // terminator, and "%04x" pads with zeros, so 0x821 becomes "0821". Upper-case or space-padded
  // texts are never tried, so only the plain lower-case entries are found, in ascending order.
  std::vector<std::string> found;
  for (int pid = 0; pid <= 0xFFFF; ++pid) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", pid);
    if (IseHDRSupportedPID(text)) found.emplace_back(text);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"0821", "0822", "0823", "082a", "0831"}));
}

TEST(eHDRProducts, MatchesTheWholeLowerCaseText) {
  EXPECT_TRUE(IseHDRSupportedPID("0821"));
  EXPECT_TRUE(IseHDRSupportedPID("0822"));
  EXPECT_TRUE(IseHDRSupportedPID("0831"));
  EXPECT_TRUE(IseHDRSupportedPID("082a"));
  // The text is compared as given, with no trimming. " 0824" with its leading space is accepted
  // while "0824" is not, and "0821 " is refused although "0821" is accepted.
  EXPECT_TRUE(IseHDRSupportedPID(" 0824"));
  EXPECT_FALSE(IseHDRSupportedPID("0824"));
  // Case matters: "082a" is accepted, "082A" is not.
  EXPECT_FALSE(IseHDRSupportedPID("082A"));
  EXPECT_FALSE(IseHDRSupportedPID("0820"));
  EXPECT_FALSE(IseHDRSupportedPID("0821 "));
  EXPECT_FALSE(IseHDRSupportedPID("821"));
  EXPECT_FALSE(IseHDRSupportedPID(""));
}

// The sensor format the exposure file is searched with; `calls` counts the reads.
struct FakeSensor {
  int width = 1920;
  int height = 1080;
  std::string format = "UYVY";
  int result = 0;
  int calls = 0;

  // The reader captures this, so the FakeSensor must outlive it. It reads the fields at call time,
  // so changing them between lookups changes what the next read reports.
  SensorFormatReader Reader() {
    return [this](int& w, int& h, std::string& f) {
      ++calls;
      // calls is counted before this check, so a failed read still counts. A negative result
      // returns before the outputs are written, leaving the caller's values as they were.
      if (result < 0) return result;
      w = width;
      h = height;
      f = format;
      return 0;
    };
  }
};

// Contains the product keys "SimCam UA" (inside "SimCam UA100") and "SimCam", plus the sensor key
// AR0821, but not "SimCam UB".
constexpr const char* kName = "SimCam UA100 AR0821";

// For kName at 1920x1080 in UYVY, UA is used rather than the broader SimCam. Its AR0821 list is
// served by the fifth entry (100, 20000). The entries before it are passed over without a log
// line: a wrong height, a wrong width, one without a width, and a plain sequence. The later 11/12
// entry is never reached.
const char* const kExposureFile = R"(
SimCam UB:
  sensors:
    AR0821: {formats: {UYVY: {ranges: [{width: 1920, height: 1080, min: 1, max: 2}]}}}
SimCam UA:
  sensors:
    AR0234: {formats: {UYVY: {ranges: [{width: 1920, height: 1080, min: 3, max: 4}]}}}
    AR0821:
      formats:
        UYVY:
          ranges:
            - {width: 1920, height: 720, min: 5, max: 6}
            - {width: 1280, height: 1080, min: 7, max: 8}
            - {height: 1080, min: 9, max: 10}
            - [1920, 1080]
            - {width: 1920, height: 1080, min: 100, max: 20000}
            - {width: 1920, height: 1080, min: 11, max: 12}
        MJPG:
          ranges:
            - {width: 1920, height: 1080, min: 13, max: 14}
        Unknown:
          ranges: {width: 1920, height: 1080, min: 15, max: 16}
    "":
      formats: {}
SimCam:
  sensors: {"": {formats: {UYVY: {ranges: [{width: 1920, height: 1080, min: 17, max: 18}]}}}}
)";

// Joins times copies of text; zero or a negative count gives an empty string.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// One lookup. file is written to a fresh directory, and format and sensorResult go to the fake
// sensor. formatReads is how often the format must be read.
struct ExposureCase {
  const char* name;
  std::string file;
  std::string deviceName;
  std::string format;
  int sensorResult;
  int result;
  int min;  // -1 when the outputs stay untouched
  int max;
  int formatReads;
  const char* error;  // the error line's message after "[error] [ZkZelkorCamera::GetISPExposureRange][N] ", or null
};

class ExposureFile : public testing::TestWithParam<ExposureCase> {};

// An empty sensor key matches any name. Under UA its empty formats end the search with -1 rather
// than falling through to the later SimCam product, while "SimCam X" matches only SimCam and is
// served by its empty key.
TEST_P(ExposureFile, FindsTheRangeOfTheCurrentFormat) {
  const ExposureCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("ZkExposure.yaml", c.file);
  FakeSensor sensor;
  sensor.format = c.format;
  sensor.result = c.sensorResult;
  LogCapture capture;
  int min = -1;
  int max = -1;
  // The outputs are passed max first, then min. The rows show the format is read only after a
  // product and a sensor entry with content are found. Each failure returns -1 and leaves both
  // outputs at -1.
  EXPECT_EQ(ReadExposureRange(path, c.deviceName, sensor.Reader(), max, min), c.result);
  EXPECT_EQ(min, c.min);
  EXPECT_EQ(max, c.max);
  EXPECT_EQ(sensor.calls, c.formatReads);
  const auto lines = capture.Lines();
  if (c.error == nullptr) {
    // The streamed text is evaluated only when the expectation fails, that is when lines is not
    // empty, so front() is never called on an empty list.
    EXPECT_TRUE(lines.empty()) << lines.front().text;
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
  // Prefix and message are checked apart because the bracketed number N between them is not fixed
  // by the test.
  EXPECT_NE(lines[0].text.find("[error] [ZkZelkorCamera::GetISPExposureRange]["), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[0].text.find(c.error), std::string::npos) << lines[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExposureFile,
    testing::Values(
        ExposureCase{"FirstMatchingRangeInDocumentOrder", kExposureFile, kName, "UYVY", 0, 0, 100, 20000, 1, nullptr},
        ExposureCase{"OtherFormat", kExposureFile, kName, "MJPG", 0, 0, 13, 14, 1, nullptr},
        ExposureCase{"RangesThatAreNoSequence", kExposureFile, kName, "Unknown", 0, -1, -1, -1, 1, nullptr},
        ExposureCase{"FormatWithoutEntry", kExposureFile, "SimCam UA AR0234", "MJPG", 0, -1, -1, -1, 1, nullptr},
        ExposureCase{"FirstSensorKeyInTheName", kExposureFile, "SimCam UA AR0234 AR0821", "UYVY", 0, 0, 3, 4, 1,
                     nullptr},
        ExposureCase{"EmptySensorKeyMatchesAnyName", kExposureFile, "SimCam UA AR0999", "UYVY", 0, -1, -1, -1, 1,
                     nullptr},
        ExposureCase{"EmptyKeyOfALaterProduct", kExposureFile, "SimCam X", "UYVY", 0, 0, 17, 18, 1, nullptr},
        ExposureCase{"NoProductKeyInTheName", kExposureFile, "Other camera", "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"ProductWithoutSensors", "Sim: {}\n", kName, "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"ProductWithoutNode", "Sim:\n", kName, "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"SensorWithoutNode", "Sim: {sensors: {AR0821: }}\n", kName, "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"RootIsNoMap", "- Sim\n", kName, "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"EmptyFile", "", kName, "UYVY", 0, -1, -1, -1, 0, nullptr},
        ExposureCase{"SensorFormatUnreadable", kExposureFile, kName, "UYVY", -1, -1, -1, -1, 1,
                     "GetCurrentSensorFormat failed"},
        ExposureCase{"NotYaml", "Sim: {sensors: [\n", kName, "UYVY", 0, -1, -1, -1, 0, "Failed to read "},
        ExposureCase{"DeeplyNestedSequences", std::string(100000, '['), kName, "UYVY", 0, -1, -1, -1, 0,
                     "Failed to read "},
        ExposureCase{"DeeplyNestedMaps", Repeated("{a: ", 100000), kName, "UYVY", 0, -1, -1, -1, 0, "Failed to read "},
        ExposureCase{"WidthOfTheWrongType",
                     "Sim: {sensors: {AR0821: {formats: {UYVY: {ranges: [{width: wide, height: 1080, min: 1, max: "
                     "2}]}}}}}\n",
                     kName, "UYVY", 0, -1, -1, -1, 1, "bad conversion"},
        ExposureCase{"MaximumOfTheWrongType",
                     "Sim: {sensors: {AR0821: {formats: {UYVY: {ranges: [{width: 1920, height: 1080, min: 1, max: "
                     "2.5}]}}}}}\n",
                     kName, "UYVY", 0, -1, -1, -1, 1, "bad conversion"},
        ExposureCase{"MissingMinimum",
                     "Sim: {sensors: {AR0821: {formats: {UYVY: {ranges: [{width: 1920, height: 1080, max: 2}]}}}}}\n",
                     kName, "UYVY", 0, -1, -1, -1, 1, "Failed to read "}),
    [](const testing::TestParamInfo<ExposureCase>& info) { return info.param.name; });

// For a path in an empty temporary directory, the lookup returns -1, leaves min at -1, and logs
// "bad file: " with the full path.
TEST(ExposureFileMissing, FailsWithItsMessage) {
  TempDir dir;
  FakeSensor sensor;
  LogCapture capture;
  int min = -1;
  int max = -1;
  EXPECT_EQ(ReadExposureRange(dir / "absent.yaml", kName, sensor.Reader(), max, min), -1);
  EXPECT_EQ(min, -1);
  EXPECT_TRUE(capture.Has("bad file: " + dir / "absent.yaml"));
}

// ZK_SAMPLE_CONFIG_DIR is joined without a separator, so it must end with one. The same sensor
// serves both lookups, and its size changes between them, so UA100 is read at 1920x1080 and UB100
// at 1280x720.
TEST(ExposureFileSample, ServesTheSampleCameras) {
  FakeSensor sensor;
  int min = -1;
  int max = -1;
  const std::string path = std::string(ZK_SAMPLE_CONFIG_DIR) + "ZkExposure.yaml";
  EXPECT_EQ(ReadExposureRange(path, "SimCam UA100", sensor.Reader(), max, min), 0);
  EXPECT_EQ(std::make_pair(min, max), std::make_pair(100, 33333));
  sensor.width = 1280;
  sensor.height = 720;
  EXPECT_EQ(ReadExposureRange(path, "SimCam UB100", sensor.Reader(), max, min), 0);
  EXPECT_EQ(std::make_pair(min, max), std::make_pair(200, 33333));
}

}  // namespace
