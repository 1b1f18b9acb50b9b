// Boot-data headers read from files (module EEPROM images and microcontroller firmware files) and the sensor
// firmware version text built from a module's header, against fixture files and simulated module cameras.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/KoraFirmwareFile.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/ModuleCameraTest.h"
#include "support/TempDir.h"

namespace {

using winsim::Blob;

// Fixture files are written as text, one char per byte.
std::string Text(const Blob& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Truncates to `size`; the rows use it for files shorter than a whole header.
Blob Cut(Blob bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Blob V2Bytes() { return winsim::BootHeaderBytes(testsupport::HeaderV2()); }
Blob V3Bytes() { return winsim::BootHeaderBytes(testsupport::HeaderV3()); }

// A firmware file of file version 1.2.3.4 whose control part has `controlLength` bytes before `bootdata`.
Blob KoraFile(uint32_t controlLength, Blob bootdata, std::optional<uint32_t> statedLength = std::nullopt) {
  winsim::SimKoraFirmwareFile file;
  file.version = {1, 2, 3, 4};
  file.control = Blob(controlLength, 0x03);  // a control part full of the version byte tells no header by itself
  // The huge-length row sets this to a length the file cannot hold.
  file.controlLen = statedLength;
  file.bootdata = std::move(bootdata);
  return winsim::KoraFirmwareFileBytes(file);
}

// One file read by one of the two readers: result, first byte of the record, and the last log line with its level.
struct FileCase {
  const char* name;
  bool v3;                    // the version-3 reader, else the version-2 one
  std::optional<Blob> bytes;  // none: no file
  int result;
  std::optional<uint8_t> firstByte;  // of the record afterwards
  ZK_LOG_LEVEL level;
  std::string line;  // after the "[export][line] " prefix
};

class HeaderFile : public testing::TestWithParam<FileCase> {
 protected:
  // Debug level lets the success rows see their debug line; TearDown restores info for other
  // tests.
  void SetUp() override { ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG); }
  void TearDown() override { ZkSetLogLevel(ZK_LOG_LEVEL_INFO); }
  TempDir dir_;
};

TEST_P(HeaderFile, ReadsOrRefuses) {
  const FileCase& row = GetParam();
  // A missing-file row never writes its path; its expected log line then ends with that path,
  // appended below.
  const std::string path = row.bytes ? dir_.Write("header.bin", Text(*row.bytes)) : dir_ / "missing.bin";
  LogCapture log;
  std::unique_ptr<ZkHeaderV2> v2 = std::make_unique<ZkHeaderV2>();
  std::unique_ptr<ZkHeaderV3> v3 = std::make_unique<ZkHeaderV3>();
  // 0xEE marks an untouched record: missing-file rows expect it still there, and wrong-version
  // rows expect the version byte that was read in its place.
  v2->headerVersion = v3->headerVersion = 0xEE;
  const int result = row.v3 ? ZkGetBootdataHeaderV3FromFile(path, v3) : ZkGetBootdataHeaderV2FromFile(path, v2);
  EXPECT_EQ(result, row.result);
  if (row.firstByte) {
    EXPECT_EQ(row.v3 ? v3->headerVersion : v2->headerVersion, *row.firstByte);
  }
  const std::vector<LogLine> lines = log.Lines();
  // Only the last line is checked, so earlier lines of the same call do not matter.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, row.level);
  const std::string exportName = row.v3 ? "ZkGetBootdataHeaderV3FromFile" : "ZkGetBootdataHeaderV2FromFile";
  std::string line = row.line;
  if (!row.bytes) line += path;
  // The line must name the export in its bracketed prefix and end with the row's text.
  EXPECT_NE(lines.back().text.find("[" + exportName + "]["), std::string::npos) << lines.back().text;
  EXPECT_TRUE(LogCapture::EndsWith(lines.back().text, "] " + line)) << lines.back().text;
}

Blob WithByte(Blob bytes, std::size_t at, uint8_t value) {
  // Overwrites one byte; the wrong-version row uses it to give a header version 2.
  bytes[at] = value;
  return bytes;
}

// Rows per reader cover a whole header, one cut short, a wrong version and a missing file; the
// version-3 reader also finds its header after a KORA control part, and fails when that part
// states a length far past the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Files, HeaderFile,
    testing::Values(FileCase{"V2Of144Bytes", false, V2Bytes(), 0, 2, ZK_LOG_LEVEL_DEBUG, "Valid ZkHeaderV2 found"},
                    FileCase{"V2Of143Bytes", false, Cut(V2Bytes(), 143), -1, std::nullopt, ZK_LOG_LEVEL_ERROR,
                             "Failed to read header from file"},
                    FileCase{"V2ReaderOnAV3EepromImage", false,
                             [] {
                               // A V3 header padded with 0x11 to 256 bytes, like a module EEPROM
                               // image; the version-2 reader reads its version byte, 3, and
                               // refuses it.
                               Blob image = V3Bytes();
                               image.resize(256, 0x11);
                               return image;
                             }(),
                             -1, 3, ZK_LOG_LEVEL_WARN, "Invalid header version: 3"},
                    FileCase{"V2Missing", false, std::nullopt, -1, 0xEE, ZK_LOG_LEVEL_ERROR,
                             "Open Bootdata File Fail! binfile path="},
                    FileCase{"V3ImageAtOffset0", true, V3Bytes(), 0, 3, ZK_LOG_LEVEL_DEBUG, "Valid ZkHeaderV3 found"},
                    FileCase{"V3Of124Bytes", true, Cut(V3Bytes(), 124), -1, std::nullopt, ZK_LOG_LEVEL_ERROR,
                             "Failed to read header from file"},
                    FileCase{"KoraFileWithControlOf0x4000", true, KoraFile(0x4000, V3Bytes()), 0, 3, ZK_LOG_LEVEL_DEBUG,
                             "Bin file version: 1.2.3.4"},
                    FileCase{"KoraFileWithAWrongVersionByte", true, KoraFile(0x200, WithByte(V3Bytes(), 0, 2)), -1, 2,
                             ZK_LOG_LEVEL_WARN, "Invalid header version: 2"},
                    FileCase{"KoraFileWithAHeaderCutShort", true, KoraFile(0x200, Cut(V3Bytes(), 100)), -1,
                             std::nullopt, ZK_LOG_LEVEL_ERROR, "Failed to read header"},
                    FileCase{"KoraFileWithAHugeControlLength", true, KoraFile(0x200, V3Bytes(), 0xFFFFFF00), -1,
                             std::nullopt, ZK_LOG_LEVEL_ERROR, "Failed to read header"},
                    FileCase{"V3Missing", true, std::nullopt, -1, 0xEE, ZK_LOG_LEVEL_ERROR,
                             "Open Bootdata File Fail! binfile path="}),
    [](const auto& info) { return std::string(info.param.name); });

// The record starts null and must come back byte for byte equal to the bytes it was built from,
// for both readers.
TEST(HeaderFileRecord, AFileReadKeepsEveryFieldOfTheHeader) {
  TempDir dir;
  std::unique_ptr<ZkHeaderV3> header;
  ASSERT_EQ(ZkGetBootdataHeaderV3FromFile(dir.Write("kora.bin", Text(KoraFile(0x4000, V3Bytes()))), header), 0);
  EXPECT_EQ(Blob(reinterpret_cast<const uint8_t*>(header.get()),
                 reinterpret_cast<const uint8_t*>(header.get()) + sizeof(ZkHeaderV3)),
            V3Bytes());
  std::unique_ptr<ZkHeaderV2> v2;
  ASSERT_EQ(ZkGetBootdataHeaderV2FromFile(dir.Write("v2.bin", Text(V2Bytes())), v2), 0);
  EXPECT_EQ(
      Blob(reinterpret_cast<const uint8_t*>(v2.get()), reinterpret_cast<const uint8_t*>(v2.get()) + sizeof(ZkHeaderV2)),
      V2Bytes());
}

// The KORA route logs its way to the header.
TEST(HeaderFileRecord, KoraRouteLogsTheFallbackAndTheFileVersion) {
  TempDir dir;
  // Debug level is needed for both expected lines; it is set before the capture starts and put
  // back at the end.
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  LogCapture log;
  std::unique_ptr<ZkHeaderV3> header;
  ASSERT_EQ(ZkGetBootdataHeaderV3FromFile(dir.Write("kora.bin", Text(KoraFile(0x10, V3Bytes()))), header), 0);
  const std::vector<LogLine> lines = log.Lines();
  // Exactly two lines: the failed KORB try, then the file version from the KORA control part.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "] Not a valid KORB ZkHeaderV3, trying KORA format"));
  EXPECT_TRUE(LogCapture::EndsWith(lines[1].text, "] Bin file version: 1.2.3.4"));
  ZkSetLogLevel(ZK_LOG_LEVEL_INFO);
}

// The version text from the module cameras' headers.
class SensorFirmwareVersion : public ModuleCameraTest {
 protected:
  std::shared_ptr<ZkCamera> OpenUca(const winsim::SimBootHeader& header) {
    // Opens a module camera named uca built from the header's bytes; the fixture's camera_ is what
    // the tests then query.
    return OpenCamera(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, winsim::BootHeaderBytes(header)));
  }
};

TEST_F(SensorFirmwareVersion, TextOfEachHeaderVersion) {
  winsim::SimBootHeader wide = testsupport::HeaderV3();
  wide.vendorFwVersion = 300;
  winsim::SimBootHeader first = testsupport::HeaderV3();
  // Header version 1 yields no text: the call still returns 0 and leaves the string as it was.
  first.version = 1;
  for (const auto& [header, expected] : {std::pair{testsupport::HeaderV3(), std::string("24.07.01.00")},
                                         {testsupport::HeaderV2(), std::string("01.02.03")},
                                         {wide, std::string("24.07.300.00")},
                                         {first, std::string("before")}}) {
    OpenUca(header);
    std::string version = "before";
    EXPECT_EQ(ZkGetSensorFirmwareVersion(camera_, version), 0);
    EXPECT_EQ(version, expected);
    // Each header gets a fresh camera, so the previous one is torn down inside the loop.
    TearDown();
  }
}

// A header version that cannot be read, or a header that cannot, is a failure; the text stays.
TEST_F(SensorFirmwareVersion, FailedReadsGiveMinusOne) {
  OpenUca(testsupport::HeaderV3());
  const auto plan = testsupport::PlanI2cFaults("uca");
  // One stall on the first EEPROM request is enough to fail the next call.
  plan->Add(
      {winsim::I2cRequest::To(testsupport::kEepromAddress), winsim::FaultSchedule::Once(1), winsim::Fault::Stall()});
  std::string version = "before";
  EXPECT_EQ(ZkGetSensorFirmwareVersion(camera_, version), -1);  // the header read fails
  // From now on every EEPROM request stalls.
  plan->Add(
      {winsim::I2cRequest::To(testsupport::kEepromAddress), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkGetSensorFirmwareVersion(camera_, version), -1);  // the version read fails
  EXPECT_EQ(version, "before");
}

TEST_F(SensorFirmwareVersion, OtherCamerasAreRefusedByTheGuards) {
  // A plain streaming camera is not a module camera, so the guard refuses it and logs the function
  // it refused.
  winsim::World::Get().Attach(testsupport::StreamingCamera({}, {}, "Web"));
  LogCapture log;
  std::string version = "before";
  EXPECT_EQ(ZkGetSensorFirmwareVersion(ZkInitialCameraDevice(0), version), -1);
  EXPECT_TRUE(log.Has("SimCam Web: Cannot Support this Function: ZkGetHeaderVersion"));
  // A null camera gets its own log line.
  EXPECT_EQ(ZkGetSensorFirmwareVersion(nullptr, version), -1);
  EXPECT_TRUE(log.Has("ZkGetSensorFirmwareVersion: Invalid Camera Pointer"));
  EXPECT_EQ(version, "before");
}

}  // namespace
