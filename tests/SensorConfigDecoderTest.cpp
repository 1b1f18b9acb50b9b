// The sensor-configuration decoder through its export, on dump files built here from the file's layout: the field
// values of both register layouts, the family from the configuration, the document's members, and the files.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Records = std::vector<std::pair<uint16_t, uint16_t>>;  // register, value

// Three sections map product names to families, and a products line may list several names split
// by commas. The tests expect a section to match a device whose name contains one of its names, as
// SimCam-R does for SimCam-R2.
constexpr char kFamilies[] =
    "// test families\n[UCA]\nproducts = SimCam-A\n[UCB]\nproducts = SimCam-B,SimCam-R\n[UCC]\nproducts = SimCam-C\n";
// The read-failure log text that the unreadable-dump cases look for.
constexpr char kReadMessage[] =
    "] Fail to read the sensor binary config file. Please ensure the config path is correct.";

// A dump: the 20-byte name field, the 15-byte version field, then the records (register little-endian, value
// big-endian).
std::string Dump(const std::string& name, const Records& records, const std::string& version = "26.7.1") {
  // A name longer than 20 bytes is cut and a shorter one padded with NULs, and the version is cut
  // or padded the same way, so the head is always 35 bytes. For example, SimCam-B is 8 bytes plus
  // 12 NULs, then 26.7.1 is 6 bytes plus 9 NULs.
  std::string bytes = name.substr(0, 20);
  bytes.resize(20, '\0');
  bytes += version;
  bytes.resize(35, '\0');
  // Each record is four bytes, so register 0x3000 with value 0x1807 becomes 00 30 18 07.
  for (const auto& [reg, value] : records) {
    bytes += {static_cast<char>(reg & 0xFF), static_cast<char>(reg >> 8), static_cast<char>(value >> 8),
              static_cast<char>(value & 0xFF)};
  }
  return bytes;
}

// The records of a byte store from `base` on: each even address with its byte and the next.
Records StoreRecords(const std::vector<uint8_t>& bytes, uint16_t base) {
  Records records;
  // The even byte becomes the value's high byte, and Dump writes values high byte first, so the
  // dumped bytes come out in store order. An odd last byte is paired with a zero.
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const uint8_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    records.push_back({static_cast<uint16_t>(base + i), static_cast<uint16_t>(bytes[i] << 8 | low)});
  }
  return records;
}

class SensorConfigDecoder : public testing::Test {
 protected:
  void SetUp() override {
    // Points the decoder's configuration lookup at the test's own folder, replacing any value
    // already set. The file written next gives the families most cases rely on.
    setenv("ZELKORSDK_CONFIG_PATH", dir_.Path().c_str(), 1);
    dir_.Write("ZkConfig.conf", kFamilies);
  }

  // Decodes `dump` into `document`; the export's result.
  int Decode(const std::string& dump, rapidjson::Document& document) {
    // Each call rewrites dump.bin and out.json in the same folder, so a test that decodes several
    // dumps sees only the latest. A parse error fails the test but the export's result is still
    // returned.
    const std::string dumpPath = dir_.Write("dump.bin", dump);
    const int result = ZkDecodeSensorConfig(dumpPath, dir_ / "out.json");
    // json_ keeps the output text so failing assertions can print it.
    json_ = Read(dir_ / "out.json");
    document.Parse(json_.c_str());
    EXPECT_FALSE(document.HasParseError()) << json_;
    return result;
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Names come out in document order, which the UVCProfiles comparison relies on.
  static std::vector<std::string> MemberNames(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (const auto& member : object.GetObject()) names.emplace_back(member.name.GetString());
    return names;
  }

  TempDir dir_;
  // dir_ is declared before cwd_, so its folder exists when cwd_ is built from it.
  WorkingDirectory cwd_{dir_.Path()};
  std::string json_;
  LogCapture log_;
};

// One field: the dump's records, where the value lies (group "" for the top level) and what it must be.
struct FieldCase {
  const char* device;
  Records records;
  const char* group;
  const char* field;
  std::variant<int64_t, std::string> expected;
};

// Lets gtest print a failing row as device and group.field instead of raw bytes.
void PrintTo(const FieldCase& row, std::ostream* os) { *os << row.device << " " << row.group << "." << row.field; }

class DecodedField : public SensorConfigDecoder, public testing::WithParamInterface<FieldCase> {};

TEST_P(DecodedField, HasItsValue) {
  const FieldCase& row = GetParam();
  rapidjson::Document document;
  ASSERT_EQ(Decode(Dump(row.device, row.records), document), 0);
  // An empty group selects the document root, where MIPIFreq lives.
  const rapidjson::Value& group = *row.group == '\0' ? document : document[row.group];
  ASSERT_TRUE(group.HasMember(row.field)) << json_;
  const rapidjson::Value& value = group[row.field];
  // The variant's alternative decides the check: numbers must be stored as 64-bit integers and
  // text as strings.
  if (const auto* number = std::get_if<int64_t>(&row.expected)) {
    ASSERT_TRUE(value.IsInt64()) << json_;
    EXPECT_EQ(value.GetInt64(), *number);
  } else {
    ASSERT_TRUE(value.IsString()) << json_;
    EXPECT_EQ(value.GetString(), std::get<std::string>(row.expected));
  }
}

constexpr char kA[] = "SimCam-A";
constexpr char kB[] = "SimCam-B";

// The rows double as worked examples. 0x1807 at 0x3000 splits into Year 24 and Month 7.
// ExposureTime joins 0x3118 as the high word and 0x311A as the low one, so 0x0001 and 0x0000 give
// 65536. BacklightCompensation is (raw − 0x0F00) × 10 / 256, so 0x1180 gives 25 and 0 gives −150.
// Brightness and Contrast move ten per 0x1000 from 0x1000 and 0x5000. ContentOffset takes bytes 1
// and 2 of the header, so 0x0300 then 0x8000 give 0x8000. The last row names 0x3100 twice, and the
// later record wins.
INSTANTIATE_TEST_SUITE_P(
    LayoutB, DecodedField,
    testing::Values(FieldCase{kB, {{0x3000, 0x1807}}, "CameraInfo", "Year", 24},
                    FieldCase{kB, {{0x3000, 0x1807}}, "CameraInfo", "Month", 7},
                    FieldCase{kB, {{0x3002, 0x0102}}, "CameraInfo", "Build", 2},
                    FieldCase{kB, {{0x3004, 0x1234}}, "CameraInfo", "Boot_State", 0x34},
                    FieldCase{kB, {{0x3006, 0xAB12}}, "CameraInfo", "Check_State", 0xAB},
                    FieldCase{kB, {{0x300A, 0x0356}}, "CameraInfo", "Sensor_Custom_ID", 0x0356},
                    FieldCase{kB, {{0x3100, 1920}}, "CameraProfile", "Width", 1920},
                    FieldCase{kB, {{0x3102, 1080}}, "CameraProfile", "Height", 1080},
                    FieldCase{kB, {{0x3104, 0x0050}}, "CameraProfile", "PixelFormat", "UYVY"},
                    FieldCase{kB, {{0x3104, 0x0001}}, "CameraProfile", "PixelFormat", "MJPG"},
                    FieldCase{kB, {{0x3104, 0x0002}}, "CameraProfile", "PixelFormat", "NONE"},
                    FieldCase{kB, {{0x310A, 0x001E}}, "CameraProfile", "Framerate", 30},
                    FieldCase{kB, {{0x3108, 500}}, "CameraProfile", "Throughput", 500},
                    FieldCase{kB, {{0x3116, 0x000C}}, "ISPProfiles", "ExposureMode", 1},
                    FieldCase{kB, {{0x3116, 0x0005}}, "ISPProfiles", "ExposureMode", 5},
                    FieldCase{kB, {{0x3118, 0x0001}, {0x311A, 0x0000}}, "ISPProfiles", "ExposureTime", 65536},
                    FieldCase{kB, {{0x3110, 0x0001}, {0x3112, 0x86A0}}, "ISPProfiles", "ExposureMaxTime", 100000},
                    FieldCase{kB, {{0x3124, 0x12C8}}, "ISPProfiles", "ExposureGain", 200},
                    FieldCase{kB, {{0x3130, 0x0F00}}, "ISPProfiles", "BacklightCompensation", 0},
                    FieldCase{kB, {{0x3130, 0x1180}}, "ISPProfiles", "BacklightCompensation", 25},
                    FieldCase{kB, {{0x3130, 0x0000}}, "ISPProfiles", "BacklightCompensation", -150},
                    FieldCase{kB, {{0x313E, 0x1000}}, "ISPProfiles", "Brightness", 0},
                    FieldCase{kB, {{0x313E, 0x2800}}, "ISPProfiles", "Brightness", 15},
                    FieldCase{kB, {{0x313E, 0x0000}}, "ISPProfiles", "Brightness", -10},
                    FieldCase{kB, {{0x3144, 0x5000}}, "ISPProfiles", "Contrast", 0},
                    FieldCase{kB, {{0x3144, 0x8000}}, "ISPProfiles", "Contrast", 30},
                    FieldCase{kB, {{0x3144, 0x9000}}, "ISPProfiles", "Contrast", 40},
                    FieldCase{kB, {{0x3144, 0xA000}}, "ISPProfiles", "Contrast", 50},
                    FieldCase{kB, {{0x3144, 0x0000}}, "ISPProfiles", "Contrast", -50},
                    FieldCase{kB, {{0x314A, 0x1000}}, "ISPProfiles", "Saturation", 10},
                    FieldCase{kB, {{0x3150, 0x2333}}, "ISPProfiles", "Gamma", 22},
                    FieldCase{kB, {{0x3156, 0x3000}}, "ISPProfiles", "Denoise", 10},
                    FieldCase{kB, {{0x315C, 0x0000}}, "ISPProfiles", "Sharpness", -20},
                    FieldCase{kB, {{0x3168, 0x0180}}, "ISPProfiles", "Zoom", 15},
                    FieldCase{kB, {{0x316E, 0x0080}}, "ISPProfiles", "Pan", 5},
                    FieldCase{kB, {{0x3170, 0x0100}}, "ISPProfiles", "Tilt", 10},
                    FieldCase{kB, {{0x3164, 0x0006}}, "ISPProfiles", "SpecialEffectMode", 2},
                    FieldCase{kB, {{0x3162, 0x0003}}, "ISPProfiles", "FlipMode", 3},
                    FieldCase{kB, {{0x3180, 0x0055}}, "ISPProfiles", "JpegQual", 85},
                    FieldCase{kB, {{0x3136, 0x000F}}, "ISPProfiles", "WhiteBalanceMode", 1},
                    FieldCase{kB, {{0x3138, 6500}}, "ISPProfiles", "WhiteBalanceTemperature", 6500},
                    FieldCase{kB, {{0x317C, 0x3201}}, "ISPProfiles", "FlickMode", 1},
                    FieldCase{kB, {{0x317C, 0x3C01}}, "ISPProfiles", "FlickMode", 2},
                    FieldCase{kB, {{0x317C, 0x000E}}, "ISPProfiles", "FlickMode", 3},
                    FieldCase{kB, {{0x317E, 0x0190}}, "", "MIPIFreq", 400},
                    FieldCase{kB, {{0x4000, 0x0300}}, "ISPHeader", "HeaderVersion", 3},
                    FieldCase{kB, {{0x4000, 0x0300}, {0x4002, 0x8000}}, "ISPHeader", "ContentOffset", 32768},
                    FieldCase{kB, {{0x4100, 0x02FF}}, "ISPHeader", "ProfileCheck", "0x02"},
                    FieldCase{kB, {{0x3100, 1}, {0x3100, 2}}, "CameraProfile", "Width", 2}));

// Layout A reads the same names at other registers and as signed words. 0xF000 is −4096, and ten
// per 0x1000 gives Contrast −10. 0xFC00 is −1024, whose −2.5 lands on −2. 0xFE80 is −384, which at
// ten per 256 gives BacklightCompensation −15. Framerate and ExposureGain take the high byte,
// JpegQual and ProfileCheck the low one, and Throughput 1023 is 0xFFC0 shifted right by six.
INSTANTIATE_TEST_SUITE_P(
    LayoutA, DecodedField,
    testing::Values(FieldCase{kA, {{0x2000, 1280}}, "CameraProfile", "Width", 1280},
                    FieldCase{kA, {{0x2020, 0x1E00}}, "CameraProfile", "Framerate", 30},
                    FieldCase{kA, {{0x2012, 0xAA50}}, "CameraProfile", "PixelFormat", "UYVY"},
                    FieldCase{kA, {{0x6132, 0xFFC0}}, "CameraProfile", "Throughput", 1023},
                    FieldCase{kA, {{0x5002, 0xFFFC}}, "ISPProfiles", "ExposureMode", 1},
                    FieldCase{kA, {{0x5100, 0x0007}}, "ISPProfiles", "WhiteBalanceMode", 0},
                    FieldCase{kA, {{0x1016, 0x00F6}}, "ISPProfiles", "SpecialEffectMode", 2},
                    FieldCase{kA, {{0x100C, 0x00FE}}, "ISPProfiles", "FlipMode", 6},
                    FieldCase{kA, {{0x1018, 0x1234}}, "ISPProfiles", "JpegQual", 0x34},
                    FieldCase{kA, {{0x5440, 0x3C01}}, "ISPProfiles", "FlickMode", 2},
                    FieldCase{kA, {{0x5006, 0x2000}}, "ISPProfiles", "ExposureGain", 0x20},
                    FieldCase{kA, {{0x500C, 0x0001}, {0x500E, 0x0002}}, "ISPProfiles", "ExposureTime", 65538},
                    FieldCase{kA, {{0x7000, 0x1800}}, "ISPProfiles", "Brightness", 15},
                    FieldCase{kA, {{0x7002, 0xF000}}, "ISPProfiles", "Contrast", -10},
                    FieldCase{kA, {{0x7006, 0xFC00}}, "ISPProfiles", "Saturation", -2},
                    FieldCase{kA, {{0x700C, 0x1000}}, "ISPProfiles", "Denoise", 10},
                    FieldCase{kA, {{0x7010, 0x2000}}, "ISPProfiles", "Sharpness", 20},
                    FieldCase{kA, {{0x501A, 0xFE80}}, "ISPProfiles", "BacklightCompensation", -15},
                    FieldCase{kA, {{0x118C, 0x0280}}, "ISPProfiles", "Pan", 25},
                    FieldCase{kA, {{0x6034, 0x0320}}, "", "MIPIFreq", 800},
                    FieldCase{kA, {{0x0000, 0x0300}}, "ISPHeader", "HeaderVersion", 3},
                    FieldCase{kA, {{0x007C, 0xAB05}}, "ISPHeader", "ProfileCheck", "0x05"}));

// A version-3 header of known bytes, as the layout places them.
std::vector<uint8_t> KnownHeader() {
  // Multi-byte fields lie low byte first. 0x56 then 0x03 at byte 3 give sensor type 0x0356, and
  // 0xDC then 0x05 at 115 give 1500. 0x10 at 118 gives content length 0x1000, so that field starts
  // at 117.
  std::vector<uint8_t> header(126);
  header[0] = 3;
  header[1] = 0x80;  // content offset 0x0080
  header[3] = 0x56;  // sensor type 0x0356
  header[4] = 0x03;
  for (int i = 0; i < 16; ++i) header[5 + i] = static_cast<uint8_t>(0xA0 + i);
  const std::string product = "KORA-Cam \xC3\xA9t\xE9";  // a valid sequence, then an invalid byte
  std::copy(product.begin(), product.end(), header.begin() + 21);
  const std::string lens = "LENS-\xFF";
  std::copy(lens.begin(), lens.end(), header.begin() + 85);
  header[101] = 0x34;  // fix checksum
  header[102] = 0x12;
  header[103] = 1;  // hardware bridge firmware 1.2
  header[104] = 2;
  header[105] = 0x2C;  // vendor firmware 300
  header[106] = 0x01;
  header[107] = 7;  // custom number
  const uint8_t date[] = {24, 7, 3, 9, 5, 0};
  std::copy(std::begin(date), std::end(date), header.begin() + 109);
  header[115] = 0xDC;  // MIPI data rate 1500
  header[116] = 0x05;
  header[118] = 0x10;  // content length 4096
  header[121] = 0xEF;  // content checksum
  header[122] = 0xBE;
  header[123] = 0x0A;  // total checksum
  header[124] = 0x00;
  header[125] = 0x01;  // the byte after the header: layout A's profile check
  return header;
}

// Every header field of both layouts from the same header bytes.
TEST_F(SensorConfigDecoder, HeaderFieldsOfBothLayouts) {
  // The product text keeps its valid two-byte sequence, while the lone 0xE9 and 0xFF become the
  // two-byte UTF-8 forms of the characters with those values. The fuse ID is bytes 5 to 20 as
  // lowercase hex. Checksums print as four lowercase hex digits with zeros kept. BuildDate renders
  // the six bytes from 109 as YY-MM-DD hh:mm:ss.
  const std::map<std::string, std::variant<int64_t, std::string>> expected = {
      {"HeaderVersion", 3},
      {"ContentOffset", 0x80},
      {"SensorType", 0x0356},
      {"SensorFuseID", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"},
      {"ProductName", "KORA-Cam \xC3\xA9t\xC3\xA9"},
      {"LensID", "LENS-\xC3\xBF"},
      {"FixChecksum", "0x1234"},
      {"HBFWVersion", "1.2"},
      {"VendorFWVersion", 300},
      {"CustomNumber", 7},
      {"BuildDate", "24-07-03 09:05:00"},
      {"MIPIDataRate", 1500},
      {"ContentLength", 4096},
      {"ContentChecksum", "0xbeef"},
      {"TotalChecksum", "0x000a"},
  };
  // Layout A reads the header from address 0 and layout B from 0x4000, so the same bytes placed at
  // each base must decode to the same fields.
  for (const auto& [device, base] : {std::pair{kA, uint16_t{0}}, {kB, uint16_t{0x4000}}}) {
    rapidjson::Document document;
    ASSERT_EQ(Decode(Dump(device, StoreRecords(KnownHeader(), base)), document), 0);
    const rapidjson::Value& header = document["ISPHeader"];
    for (const auto& [name, value] : expected) {
      ASSERT_TRUE(header.HasMember(name.c_str())) << name;
      if (const auto* number = std::get_if<int64_t>(&value)) {
        EXPECT_EQ(header[name.c_str()].GetInt64(), *number) << device << " " << name;
      } else {
        EXPECT_EQ(header[name.c_str()].GetString(), std::get<std::string>(value)) << device << " " << name;
      }
    }
    // Layout A takes the low byte of the word at 0x007C, which is byte 125, set to 1. Layout B's
    // 0x4100 lies 256 bytes past its base, beyond the 126 stored bytes, so it decodes from zero.
    EXPECT_STREQ(header["ProfileCheck"].GetString(), device == kA ? "0x01" : "0x00") << device;
  }
}

// The members of a document of each layout, and of one without a family.
TEST_F(SensorConfigDecoder, DocumentMembersFollowTheFamily) {
  const std::vector<std::string> skeleton = {"UVCProfiles",  "ProfileName", "ProductName",
                                             "GenerateDate", "ControlMode", "ProfileVersion"};
  struct Expected {
    const char* device;
    std::vector<std::string> groups;
    std::size_t profileFields;
  };
  // SimCam-R2 has no entry of its own and gets layout B through SimCam-R. Other matches no
  // section, so only the six skeleton members remain.
  for (const Expected& row : {Expected{"SimCam-A", {"CameraProfile", "ISPProfiles", "ISPHeader"}, 21},
                              Expected{"SimCam-R2", {"CameraInfo", "CameraProfile", "ISPProfiles", "ISPHeader"}, 21},
                              Expected{"Other", {}, 0}}) {
    rapidjson::Document document;
    ASSERT_EQ(Decode(Dump(row.device, {}), document), 0);
    std::vector<std::string> names = MemberNames(document);
    std::vector<std::string> want = row.groups;
    // MIPIFreq is a top-level member that comes only with a family.
    if (!row.groups.empty()) want.push_back("MIPIFreq");
    want.insert(want.end(), skeleton.begin(), skeleton.end());
    // Sorting compares only which top-level members exist, while UVCProfiles below is compared in
    // order.
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want) << row.device;
    if (row.profileFields != 0) {
      EXPECT_EQ(document["ISPProfiles"].MemberCount(), row.profileFields) << row.device;
    }
    EXPECT_EQ(MemberNames(document["UVCProfiles"]),
              (std::vector<std::string>{"ExposureTime", "ExposureGain", "ExposureMode", "WhiteBalanceMode",
                                        "WhiteBalanceTemperature", "Brightness", "Contrast", "Hue", "Gamma",
                                        "Saturation", "Sharpness", "Zoom", "Pan", "Tilt", "BacklightCompensation"}));
    EXPECT_STREQ(document["ProfileName"].GetString(), "SensorConfig");
    EXPECT_STREQ(document["ProductName"].GetString(), row.device);
    EXPECT_STREQ(document["ControlMode"].GetString(), "ISP");
    EXPECT_STREQ(document["GenerateDate"].GetString(), "");
    EXPECT_STREQ(document["ProfileVersion"].GetString(), "");
  }
  // rfind from position 0 matches only at the start, so this is a prefix check. This line and the
  // next read the text of the last loop pass, the Other document.
  EXPECT_EQ(json_.rfind("{\n    \"", 0), 0u) << json_;  // four-space indentation
  EXPECT_EQ(json_.back(), '}');                         // no line end after the text
}

// The configuration's sections are visited in file order and the last match wins.
struct FamilyCase {
  const char* config;
  const char* device;
  bool layoutB;
};

class Family : public SensorConfigDecoder, public testing::WithParamInterface<FamilyCase> {};

// Each layout writes ISPHeader and only layout B writes CameraInfo, so those two members tell the
// family apart.
TEST_P(Family, ComesFromTheLastMatchingSection) {
  dir_.Write("ZkConfig.conf", GetParam().config);
  rapidjson::Document document;
  ASSERT_EQ(Decode(Dump(GetParam().device, {}), document), 0);
  EXPECT_TRUE(document.HasMember("ISPHeader"));
  EXPECT_EQ(document.HasMember("CameraInfo"), GetParam().layoutB) << json_;
}

// In row one both sections match SimCam-A, since SimCam and Cam-A are each part of it, and the
// later UCA gives layout A. Row two swaps the sections and gets B. Row three expects a layout-A
// document for any name, as the empty entry between the commas is expected to match. Row four
// shows a KORC section yielding layout B.
INSTANTIATE_TEST_SUITE_P(
    Configs, Family,
    testing::Values(FamilyCase{"[UCB]\nproducts = SimCam\n[UCA]\nproducts = Cam-A\n", "SimCam-A", false},
                    FamilyCase{"[UCA]\nproducts = Cam-A\n[UCB]\nproducts = SimCam\n", "SimCam-A", true},
                    FamilyCase{"[UCA]\nproducts = X,,Y\n", "Anything", false},
                    FamilyCase{"[KORC]\nproducts = Mod\n", "Module", true}));

TEST_F(SensorConfigDecoder, WithoutAConfigurationThereIsNoFamily) {
  // With the configuration gone the decode still succeeds. The record at 0x2000 would be layout
  // A's Width, but with no family only the six skeleton members are written.
  std::filesystem::remove(dir_ / "ZkConfig.conf");
  rapidjson::Document document;
  ASSERT_EQ(Decode(Dump("SimCam-A", {{0x2000, 1280}}), document), 0);
  EXPECT_EQ(document.MemberCount(), 6u);
  const std::vector<LogLine> lines = log_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& line) {
    return line.text.find("] Config file not found at: ") != std::string::npos;
  }));
}

TEST_F(SensorConfigDecoder, NameFieldTextAndIncompleteRecords) {
  // The 20-byte name and the 15-byte version fill their fields with no NUL, so the name must not
  // run on into the version text. The configuration names all 20 bytes so the device falls in UCB.
  std::string dump = Dump("ABCDEFGHIJKLMNOPQRST", {{0x3100, 640}}, "version text 15");
  const std::string config = "[UCB]\nproducts = ABCDEFGHIJKLMNOPQRST\n";
  dir_.Write("ZkConfig.conf", config);
  dump += std::string("\x02\x31\x01", 3);  // a record cut short: ignored
  rapidjson::Document document;
  ASSERT_EQ(Decode(dump, document), 0);
  EXPECT_STREQ(document["ProductName"].GetString(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(document["CameraProfile"]["Width"].GetInt64(), 640);
  // Height stays 0 because the trailing three bytes, which would have named 0x3102, are not a
  // whole record.
  EXPECT_EQ(document["CameraProfile"]["Height"].GetInt64(), 0);
}

TEST_F(SensorConfigDecoder, DeviceNameBecomesValidUtf8) {
  rapidjson::Document document;
  // The valid é stays as it is. Every byte of the invalid sequences (a lone 0xE9, a stray 0x80,
  // 0xFF, the encoded surrogate ED A0 80 and a cut-short F4 90) becomes the two-byte UTF-8 form of
  // the character with that byte's value.
  ASSERT_EQ(Decode(Dump("Caf\xC3\xA9 \xE9\x80\xFF\xED\xA0\x80\xF4\x90", {}), document), 0);
  EXPECT_STREQ(document["ProductName"].GetString(),
               "Caf\xC3\xA9 \xC3\xA9\xC2\x80\xC3\xBF\xC3\xAD\xC2\xA0\xC2\x80\xC3\xB4\xC2\x90");
}

TEST_F(SensorConfigDecoder, OneFileNamedTwiceIsDecodedFirst) {
  const std::string path = dir_.Write("both", Dump(kB, {{0x3100, 1920}}));
  // The dump is read before the JSON replaces it, so one path used as both input and output still
  // decodes the dump's Width.
  ASSERT_EQ(ZkDecodeSensorConfig(path, path), 0);
  rapidjson::Document document;
  document.Parse(Read(path).c_str());
  ASSERT_FALSE(document.HasParseError());
  EXPECT_EQ(document["CameraProfile"]["Width"].GetInt64(), 1920);
}

// A dump has no bound: a long one, mostly a hole of zero records, decodes to its last record.
TEST_F(SensorConfigDecoder, LongDumpDecodesToItsLastRecord) {
  const std::string path = dir_.Write("long.bin", Dump(kB, {{0x3100, 1920}}));
  // Growing the file fills it with zero bytes, so every added record names register 0x0000 with
  // value 0, touching neither Width nor Height.
  std::filesystem::resize_file(path, 35 + (16 << 20));  // four million records
  // substr(35) drops the second dump's head, so only its Height record follows the hole.
  std::ofstream(path, std::ios::binary | std::ios::app) << Dump(kB, {{0x3102, 1080}}).substr(35);
  ASSERT_EQ(ZkDecodeSensorConfig(path, dir_ / "out.json"), 0);
  rapidjson::Document document;
  document.Parse(Read(dir_ / "out.json").c_str());
  ASSERT_FALSE(document.HasParseError());
  EXPECT_EQ(document["CameraProfile"]["Width"].GetInt64(), 1920);
  EXPECT_EQ(document["CameraProfile"]["Height"].GetInt64(), 1080);
}

// A dump that cannot be read leaves the JSON path as it was.
struct Unreadable {
  const char* name;
  std::function<std::string(TempDir&)> dumpPath;
};

class UnreadableDump : public SensorConfigDecoder, public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableDump, FailsAndLeavesTheJsonPath) {
  const std::string jsonPath = dir_.Write("previous.json", "previous");
  // A file already at the JSON path must survive a failed decode unchanged. The second call shows
  // that a new path is not created either.
  EXPECT_EQ(ZkDecodeSensorConfig(GetParam().dumpPath(dir_), jsonPath), -1);
  EXPECT_TRUE(log_.Has(kReadMessage));
  EXPECT_EQ(Read(jsonPath), "previous");
  EXPECT_EQ(ZkDecodeSensorConfig(GetParam().dumpPath(dir_), dir_ / "new.json"), -1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new.json"));
}

// A missing file, a folder, an empty file, and 34 bytes that stop one short of the 35-byte head
// are each unreadable. The last argument names each case after its name field.
INSTANTIATE_TEST_SUITE_P(Dumps, UnreadableDump,
                         testing::Values(Unreadable{"Missing", [](TempDir& dir) { return dir / "missing.bin"; }},
                                         Unreadable{"Folder",
                                                    [](TempDir& dir) {
                                                      std::filesystem::create_directories(dir / "folder.bin");
                                                      return dir / "folder.bin";
                                                    }},
                                         Unreadable{"Empty", [](TempDir& dir) { return dir.Write("empty.bin", ""); }},
                                         Unreadable{"ShortHeader",
                                                    [](TempDir& dir) {
                                                      return dir.Write("short.bin", std::string(34, 'A'));
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorConfigDecoder, HeaderAloneDecodesFromZeros) {
  rapidjson::Document document;
  // A dump with only the head decodes every field from zero. That gives Width 0, PixelFormat NONE,
  // and Brightness −10 because its scale counts from 0x1000.
  ASSERT_EQ(Decode(Dump(kB, {}), document), 0);
  EXPECT_EQ(document["CameraProfile"]["Width"].GetInt64(), 0);
  EXPECT_STREQ(document["CameraProfile"]["PixelFormat"].GetString(), "NONE");
  EXPECT_EQ(document["ISPProfiles"]["Brightness"].GetInt64(), -10);
}

TEST_F(SensorConfigDecoder, JsonFileThatCannotBeOpenedOrWritten) {
  const std::string dumpPath = dir_.Write("dump.bin", Dump(kB, {}));
  std::filesystem::create_directory(dir_ / "folder.json");
  // A path under a missing folder and a path that is a folder both fail when the JSON file is
  // opened, and each adds that message as the newest log line.
  for (const std::string& path : {dir_ / "no/such/folder/out.json", dir_ / "folder.json"}) {
    const std::size_t before = log_.Lines().size();
    EXPECT_EQ(ZkDecodeSensorConfig(dumpPath, path), -1);
    ASSERT_GT(log_.Lines().size(), before) << path;
    EXPECT_TRUE(LogCapture::EndsWith(log_.Lines().back().text,
                                     "] Fail to write the json file. Please ensure the json file path is correct."));
  }
  // /dev/full opens but refuses writes, giving the write-failure message rather than the open one.
  EXPECT_EQ(ZkDecodeSensorConfig(dumpPath, "/dev/full"), -1);
  EXPECT_TRUE(log_.Has("] Fail to write json file."));
}

}  // namespace
