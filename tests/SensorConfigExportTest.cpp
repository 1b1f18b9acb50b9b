// The sensor-configuration dumps of both simulated families, byte for byte against the file's layout and the module's
// stored registers, and their failures.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/ModuleCameraTest.h"

namespace {

using testsupport::kEepromAddress;
using testsupport::kImageProcessorAddress;
using testsupport::kMcuAddress;
using winsim::Blob;

// One dumped record: register and its two bytes.
struct Record {
  uint16_t reg;
  Blob bytes;
  // The defaulted comparison lets records be compared for equality and kept in a multiset.
  auto operator<=>(const Record&) const = default;
};

// Every word of an inclusive range, every second address.
std::vector<uint16_t> Range(uint16_t first, uint16_t last) {
  // reg is an int, so adding 2 past 0xFFFE cannot wrap back into range. Range(0x3000, 0x300A)
  // gives six words.
  std::vector<uint16_t> words;
  for (int reg = first; reg <= last; reg += 2) words.push_back(static_cast<uint16_t>(reg));
  return words;
}

// A register's own recognisable contents.
Blob Pattern(uint16_t reg) { return {static_cast<uint8_t>((reg >> 8) ^ 0xA5), static_cast<uint8_t>(reg)}; }

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The 35-byte head of a dump: the name field, then the version field.
std::string Head(const std::string& name) {
  std::string head = name.substr(0, 20);
  head.resize(20, '\0');
  head += "26.7.1";
  head.resize(35, '\0');
  return head;
}

std::vector<Record> Records(const std::string& dump) {
  std::vector<Record> records;
  // Skips the 35-byte head and reads only whole four-byte records, register low byte first, with
  // the two value bytes kept in file order.
  for (std::size_t i = 35; i + 4 <= dump.size(); i += 4) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(dump[i + k]); };
    records.push_back({static_cast<uint16_t>(byte(0) | byte(1) << 8), {byte(2), byte(3)}});
  }
  return records;
}

class SensorConfigExport : public ModuleCameraTest {
 protected:
  // SimCam UB100 and ZB-12 contain UCB products and SimCam UA100 a UCA one, which sets each
  // camera's family.
  SensorConfigExport() : ModuleCameraTest("[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB,ZB-12\n") {}

  void OpenUcb(const std::wstring& name = L"SimCam UB100") {
    OpenCamera(testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3()),
                                            {24, 7, 1, 0}, 0, 0x00C3, name));
  }

  LogCapture log_;
};

// The registers the module answers from its own state rather than from storage.
bool Live(uint16_t reg) {
  return reg == 0x3006 || (reg >= 0x312A && reg <= 0x312E) || (reg >= 0x3186 && reg <= 0x318E) || reg == 0x5000 ||
         reg == 0x501E || reg == 0x5020;
}

TEST_F(SensorConfigExport, MicrocontrollerDumpHoldsItsRangesInOrder) {
  OpenUcb();
  std::vector<uint16_t> words;
  // The ranges are dumped in this order, with 0x5000 before 0x4000, and hold 6, 72, 32, 168 and 32
  // words.
  for (const auto& [first, last] :
       {std::pair{0x3000, 0x300A}, {0x3100, 0x318E}, {0x5000, 0x503E}, {0x4000, 0x414E}, {0x5100, 0x513E}}) {
    const std::vector<uint16_t> range = Range(static_cast<uint16_t>(first), static_cast<uint16_t>(last));
    words.insert(words.end(), range.begin(), range.end());
  }
  ASSERT_EQ(words.size(), 310u);
  // Each word gets its own pattern, so a record read from the wrong register shows up.
  for (uint16_t reg : words) winsim::PokeModule("ucb", kMcuAddress, reg, Pattern(reg));

  const std::string path = config_ / "ucb.bin";
  ASSERT_EQ(ZkExportSensorConfig(camera_, path), 0);
  const std::string dump = Read(path);
  // 310 four-byte records after the 35-byte head make 1275 bytes.
  ASSERT_EQ(dump.size(), 1275u);
  EXPECT_EQ(dump.substr(0, 35), Head("SimCam UB100"));
  const std::vector<Record> records = Records(dump);
  ASSERT_EQ(records.size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(records[i].reg, words[i]) << i;
    // Live registers answer from the module's state, so only their address is checked.
    if (!Live(words[i])) {
      EXPECT_EQ(records[i].bytes, Pattern(words[i])) << std::hex << words[i];
    }
  }
  // Pattern(0x3000) is 95 00, so the first record is 00 30 then 95 00, and the second repeats this
  // for 0x3002.
  EXPECT_EQ(dump.substr(35, 8), std::string("\x00\x30\x95\x00\x02\x30\x95\x02", 8));
  EXPECT_EQ(testsupport::TunnelFrames("ucb").size(), 310u);  // one two-byte read per word
}

// The name field: short names padded, a name of 20 bytes or more without terminator.
struct NameCase {
  const wchar_t* name;
  std::string field;
};

class DumpName : public SensorConfigExport, public testing::WithParamInterface<NameCase> {};

TEST_P(DumpName, FillsTheNameField) {
  OpenUcb(GetParam().name);
  const std::string path = config_ / "name.bin";
  ASSERT_EQ(ZkExportSensorConfig(camera_, path), 0);
  EXPECT_EQ(Read(path).substr(0, 20), GetParam().field);
}

// ZB-12 gets 15 NULs, the 19-byte name one NUL, and the 20-byte name none. A longer name is cut to
// its first 20 bytes.
INSTANTIATE_TEST_SUITE_P(Names, DumpName,
                         testing::Values(NameCase{L"ZB-12", std::string("ZB-12") + std::string(15, '\0')},
                                         NameCase{L"SimCam UB100 twenty", std::string("SimCam UB100 twenty\0", 20)},
                                         NameCase{L"SimCam UB100 exactly", "SimCam UB100 exactly"},
                                         NameCase{L"SimCam UB100 with a long name", "SimCam UB100 with a "}));

TEST_F(SensorConfigExport, AFailedReadStopsTheDumpWithWhatWasWritten) {
  OpenUcb();
  auto faults = testsupport::PlanI2cFaults("ucb");
  faults->Add(
      {winsim::I2cRequest::ToRegister(kMcuAddress, 0x3000, 2), winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  const std::string path = config_ / "first.bin";
  EXPECT_EQ(ZkExportSensorConfig(camera_, path), -1);
  // The head is written before any register is read, so a failed first read leaves only the head.
  EXPECT_EQ(Read(path), Head("SimCam UB100"));

  faults->Add(
      {winsim::I2cRequest::ToRegister(kMcuAddress, 0x4000, 2), winsim::FaultSchedule::Once(), winsim::Fault::Stall()});
  EXPECT_EQ(ZkExportSensorConfig(camera_, path), -1);
  // Stalling 0x4000 lets the first three ranges finish before the dump stops. The file holds only
  // this run's bytes, so it was rewritten rather than appended to.
  EXPECT_EQ(Read(path).size(), 35u + 4 * (6 + 72 + 32));
}

TEST_F(SensorConfigExport, AnUnwritableFileReadsNothing) {
  OpenUcb();
  std::filesystem::create_directory(config_ / "folder.bin");
  // The file is opened before the camera is asked for anything, so each path logs one line and no
  // bridge request is sent.
  for (const std::string& path : {config_ / "missing/folder/dump.bin", config_ / "folder.bin"}) {
    const std::size_t before = log_.Lines().size();
    EXPECT_EQ(ZkExportSensorConfig(camera_, path), -1);
    ASSERT_EQ(log_.Lines().size(), before + 1) << path;
    EXPECT_TRUE(LogCapture::EndsWith(
        log_.Lines().back().text,
        "] Fail to write the sensor binary config file. Please ensure the config path is correct."));
  }
  EXPECT_TRUE(winsim::BridgeRequests("ucb").empty());

  // /dev/full opens but refuses writes, giving a different message from the open failures.
  EXPECT_EQ(ZkExportSensorConfig(camera_, "/dev/full"), -1);
  EXPECT_TRUE(log_.Has("] Fail to write binary file."));
}

TEST_F(SensorConfigExport, GuardsAndCamerasWithoutADump) {
  EXPECT_EQ(ZkExportSensorConfig(nullptr, config_ / "null.bin"), -1);
  EXPECT_TRUE(log_.Has("ZkExportSensorConfig: Invalid Camera Pointer"));
  // A plain camera has no dump, so the call fails with a log line and creates no file.
  winsim::World::Get().Attach(winsim::MakeCamera("web", L"SimCam Web", testsupport::kTestVid, testsupport::kTestPid));
  EXPECT_EQ(ZkExportSensorConfig(ZkInitialCameraDevice(0), config_ / "web.bin"), -1);
  EXPECT_TRUE(log_.Has("SimCam Web: Cannot Support this Function: ZkExportSensorConfig"));
  EXPECT_FALSE(std::filesystem::exists(config_ / "web.bin"));
}

// The image-processor module: each word where a layout-A field begins, the words its widest field covers and one
// more, header words from the EEPROM.
TEST_F(SensorConfigExport, ImageProcessorDumpReadsTheFieldWordsFromTheirDevices) {
  // 57 processor words: 24 groups of two and three groups of three.
  const std::vector<std::pair<uint16_t, int>> processorGroups = {
      {0x2000, 2}, {0x2002, 2}, {0x2012, 2}, {0x2020, 2}, {0x6132, 2}, {0x5006, 2}, {0x5002, 2},
      {0x500C, 3}, {0x2024, 3}, {0x2028, 3}, {0x5100, 2}, {0x510A, 2}, {0x501A, 2}, {0x7000, 2},
      {0x1018, 2}, {0x7002, 2}, {0x700C, 2}, {0x1016, 2}, {0x100C, 2}, {0x5440, 2}, {0x700A, 2},
      {0x7006, 2}, {0x7010, 2}, {0x1010, 2}, {0x118C, 2}, {0x118E, 2}, {0x6034, 2}};
  // 77 EEPROM words with overlapping groups. For example, nine words from 0x04 reach 0x14, which
  // also starts the next group, so a register can be dumped twice.
  const std::vector<std::pair<uint16_t, int>> eepromGroups = {{0x00, 2}, {0x02, 2}, {0x04, 9}, {0x14, 33}, {0x54, 9},
                                                              {0x64, 2}, {0x66, 2}, {0x68, 2}, {0x6A, 2},  {0x6C, 3},
                                                              {0x72, 2}, {0x74, 3}, {0x78, 2}, {0x7A, 2},  {0x7C, 2}};
  Blob eeprom(128);
  // Byte i holds 0x80 + i, so the word at 0x00 is 80 81.
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(0x80 + i);
  OpenCamera(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, eeprom));
  std::multiset<Record> expected;
  for (const auto& [first, count] : processorGroups) {
    for (int k = 0; k < count; ++k) {
      const auto reg = static_cast<uint16_t>(first + 2 * k);
      winsim::PokeModule("uca", kImageProcessorAddress, reg, Pattern(reg));
      expected.insert({reg, Pattern(reg)});
    }
  }
  for (const auto& [first, count] : eepromGroups) {
    for (int k = 0; k < count; ++k) {
      const auto reg = static_cast<uint16_t>(first + 2 * k);
      expected.insert({reg, {eeprom[reg], eeprom[reg + 1u]}});
    }
  }
  // The processor's own registers at the header's addresses must not be the ones read.
  winsim::PokeModule("uca", kImageProcessorAddress, 0, Blob(128, 0xEE));

  const std::string path = config_ / "uca.bin";
  ASSERT_EQ(ZkExportSensorConfig(camera_, path), 0);
  const std::string dump = Read(path);
  // 134 records: 35 + 134 × 4 = 571.
  EXPECT_EQ(dump.size(), 571u);
  EXPECT_EQ(dump.substr(0, 35), Head("SimCam UA100"));
  const std::vector<Record> records = Records(dump);
  // A multiset ignores record order but counts registers that appear twice.
  EXPECT_EQ(std::multiset<Record>(records.begin(), records.end()), expected);
}

// A camera's dump, decoded, is a camera profile the camera's own profile loader accepts.
TEST_F(SensorConfigExport, DecodedDumpLoadsAsTheCamerasProfile) {
  const Blob header = winsim::BootHeaderBytes(testsupport::HeaderV3());
  for (const winsim::SimCamera& camera : {testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, header),
                                          testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, header)}) {
    // Clears the previous pass's camera before the next one is opened.
    winsim::World::Get().Clear();
    OpenCamera(camera);
    const std::string dump = config_ / (camera.id + ".bin");
    const std::string json = config_ / (camera.id + ".json");
    ASSERT_EQ(ZkExportSensorConfig(camera_, dump), 0) << camera.id;
    ASSERT_EQ(ZkDecodeSensorConfig(dump, json), 0) << camera.id;
    // The loader gets the JSON text itself, not its path.
    EXPECT_EQ(ZkLoadProfileConfig(camera_, Read(json)), 0) << camera.id << ": " << Read(json);
    ZkClose(camera_);
    camera_.reset();
  }
}

}  // namespace
