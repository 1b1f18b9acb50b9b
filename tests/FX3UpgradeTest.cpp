// FX3 boot-device discovery, downloads into RAM, EEPROM and SPI flash, and the USB bridge upgrade exports, against the
// simulated FX3 chip: its request log against the request tables, progress, results and log lines.
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <windows.h>
#include <winsim/Clock.h>
#include <winsim/Fx3Chip.h>
#include <winsim/Fx3Image.h>
#include <winsim/UsbBus.h>
#include <winsim/World.h>

#include "firmware/FX3DeviceList.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using winsim::Blob;
using winsim::BusRequest;
using winsim::World;

// The RAM image of the request tables: "CY", 0x1C, 0xB0, 600 words at 0x40003000, entry 0x40003000 (2420 bytes).
Blob RamImage() {
  // Byte i of the 2400-byte section is i × 7 truncated to a byte, so byte 40 holds 280 − 256 = 24.
  // The expected read-backs compare these bytes exactly.
  winsim::Fx3Section section{0x40003000, Blob(2400)};
  for (std::size_t i = 0; i < section.data.size(); ++i) section.data[i] = static_cast<uint8_t>(i * 7);
  // A 4-byte header, 4-byte length and address fields, 2400 data bytes and an 8-byte end record
  // make the 2420 bytes. The data starts at offset 12, and the chunk bounds in the RAM test and
  // WrappingImage depend on that.
  return winsim::Fx3BootImage({0x1C, 0xB0, {section}, 0x40003000, {}});
}

// Bytes count up from `start` and wrap after 255. The EEPROM tests overwrite byte 2 afterwards to
// set the size code.
Blob Counting(std::size_t size, uint8_t start = 0) {
  Blob bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return bytes;
}

// A device-to-host request as the simulated bus logs it. A refused one keeps its requested length
// but carries no bytes and is marked not accepted, like the final request that the boot loader
// stalls.
BusRequest In(uint8_t code, uint16_t value, uint16_t index, Blob bytes, bool accepted = true) {
  const auto length = static_cast<uint16_t>(bytes.size());
  return {code, true, value, index, length, accepted ? std::move(bytes) : Blob(), accepted};
}
// A host-to-device request whose length is the payload's. An empty payload logs length 0, which is
// the form of the jump to the entry and of the SPI erase.
BusRequest Out(uint8_t code, uint16_t value, uint16_t index, Blob bytes) {
  const auto length = static_cast<uint16_t>(bytes.size());
  return {code, false, value, index, length, std::move(bytes), true};
}

// Fixture shared by every test here: a temporary configuration directory, a captured SDK log and
// an empty simulated world. Its helpers write images into that directory and run the search-based
// upgrade.
class FX3Upgrade : public testing::Test {
 protected:
  // The SDK's configuration path is pointed at the temporary directory, and a product list is
  // written there. The world is then cleared, so each test starts on an empty bus.
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", dir_.Path().c_str(), 1);
    dir_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
    World::Get().Clear();
  }
  // Clearing again afterwards leaves no attached device, request log or fault plan for the next
  // test.
  void TearDown() override { World::Get().Clear(); }

  // Writes the bytes into the temporary directory and returns the path. Calls that use the default
  // name overwrite one another, so tests needing two images at once pass distinct names.
  std::string File(const Blob& bytes, const std::string& name = "image.img") {
    return dir_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // The FX3 upgrade with search; the progress it reported in `seen`.
  int Upgrade(ZK_FX3_FW_TARGET target, const Blob& image, std::vector<int>* seen = nullptr) {
    // `seen` is captured by value as a pointer. With null, each progress report is dropped, so
    // callers that ignore progress simply pass nothing.
    return ZkUpgradeFX3FW(target, File(image), [seen](int p) {
      if (seen) seen->push_back(p);
    });
  }
  // The bridge firmware version of the camera found first, opened anew.
  static std::string CameraFirmware() {
    // A new handle for camera index 0, separate from any handle the test holds. If the open fails,
    // `version` stays "none", and the handle is closed either way.
    const std::shared_ptr<ZkCamera> back = ZkInitialCameraDevice(0);
    std::string version = "none";
    if (ZkOpen(back) == 0) ZkGetUSBFirmwareVersion(back, version);
    ZkClose(back);
    return version;
  }
  static void AttachSmallEepromProgrammer(const std::string& id = "chip", int port = 3) {
    // 8 devices of 4096 bytes give 32768 bytes of EEPROM. The EepromBeyondItsSelects case exceeds
    // this by one byte.
    winsim::SimFx3 chip = winsim::Fx3Chip(id, winsim::Fx3Role::kProgrammer, port);
    chip.eepromDeviceSize = 4096;
    chip.eepromDevices = 8;
    winsim::AttachFx3(chip);
  }

  TempDir dir_;
  // Captures the SDK's log lines. Has checks for a line, and OnLine runs a callback when a line is
  // logged.
  LogCapture log_;
};

TEST_F(FX3Upgrade, RamDownloadFollowsTheRequestTable) {
  // The chip built with defaults serves as a boot loader on port 3. Its product id and location
  // path appear in the discovery and path tests.
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  const Blob image = RamImage();
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_RAM, image, &progress), 0);
  // The data of 2400 bytes splits into chunks of at most 2048: bytes 12 to 2060 and bytes 2060 to
  // 2412 of the file, which is 352 bytes. The last 8 bytes are the end record and are not written.
  const Blob first(image.begin() + 12, image.begin() + 12 + 2048), second(image.begin() + 2060, image.begin() + 2412);
  // Each chunk is written and then read back at its address, with the low half in value and the
  // high half in index. So 0x40003000 becomes 0x3000/0x4000, and the second chunk, 2048 bytes on,
  // becomes 0x3800/0x4000.
  const std::vector<BusRequest> expected = {
      In(0xA0, 0, 0, {0}),  // the presence check
      Out(0xA0, 0x3000, 0x4000, first),
      In(0xA0, 0x3000, 0x4000, first),
      Out(0xA0, 0x3800, 0x4000, second),
      In(0xA0, 0x3800, 0x4000, second),
      Out(0xA0, 0x3000, 0x4000, {}),  // the jump to the entry
      In(0xB1, 0, 0, {0}, false),     // the boot loader stalls the final request
  };
  EXPECT_EQ(winsim::BusRequests("chip"), expected);
  // The values match the file offset after each chunk over the file size, times 99 and truncated:
  // 99 × 2060 / 2420 gives 84, and 99 × 2412 / 2420 gives 98. Then 100 follows.
  EXPECT_EQ(progress, (std::vector<int>{84, 98, 100}));
  for (const char* line : {"Found FX3 USB BootLoader", "Downloading firmware image into internal RAM", "Downloaded",
                           "Programming to RAM completed"}) {
    EXPECT_TRUE(log_.Has(line)) << line;
  }
}

// 9216 bytes on 4 KB devices span two whole devices and 1024 bytes of a third. This shows how a
// chunk's position becomes a device select and an offset.
TEST_F(FX3Upgrade, EepromDownloadPagesThroughTheDeviceSelects) {
  AttachSmallEepromProgrammer();
  Blob image = Counting(9216);
  // Byte 2 holds twice the size code, so 0x04 is code 2 here and 0x0E is code 7 in later tests.
  image[2] = 0x04;  // size code 2: 4 KB devices
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_I2C, image, &progress), 0);
  const auto part = [&](std::size_t at, std::size_t size) {
    return Blob(image.begin() + at, image.begin() + at + size);
  };
  // Each write carries the device select in value and the offset within that device in index: 4096
  // is device 1 at 0, and 8192 is device 2 at 0. Only the last, partial chunk is read back with
  // 0xBB. The programmer accepts the final 0xB1 request, where the boot loader would stall it.
  const std::vector<BusRequest> expected = {
      Out(0xBA, 0, 0, part(0, 2048)),
      Out(0xBA, 0, 2048, part(2048, 2048)),
      Out(0xBA, 1, 0, part(4096, 2048)),
      Out(0xBA, 1, 2048, part(6144, 2048)),
      Out(0xBA, 2, 0, part(8192, 1024)),
      In(0xBB, 2, 0, part(8192, 1024)),
      In(0xB1, 0, 0, {0}),
  };
  EXPECT_EQ(winsim::BusRequests("chip"), expected);
  // Reports come before each chunk as 99 × offset / 9216, truncated: 2048 gives 22 and 8192 gives
  // 88. 100 comes only after the last request.
  EXPECT_EQ(progress, (std::vector<int>{0, 22, 44, 66, 88, 100}));
  EXPECT_TRUE(log_.Has("Found FX3 Flash Programmer"));
  EXPECT_TRUE(log_.Has("FX3 firmware programming to I2C started. Please wait..."));
  EXPECT_TRUE(log_.Has("Programming to I2C completed"));
}

// 14336 / 25344 × 99 is 56 exactly, but 55 in single precision, truncated.
TEST_F(FX3Upgrade, EepromProgressIsComputedInSinglePrecision) {
  // 25344 bytes are 12 whole chunks of 2048 plus 768. That makes 13 reports before chunks, 0
  // through 96, and then 100.
  AttachSmallEepromProgrammer();
  Blob image = Counting(25344);
  image[2] = 0x04;
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_I2C, image, &progress), 0);
  EXPECT_EQ(progress, (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 55, 64, 72, 80, 88, 96, 100}));
}

// An EEPROM download reads back only a partial last chunk. The write and read of that chunk are
// padded up to the device's packet size, with no padding when the packet size is 0.
TEST_F(FX3Upgrade, EepromEndsWithoutAReadOnWholeChunksAndPadsOnlyToThePacketSize) {
  struct Case {
    std::size_t size;
    uint16_t packet;
    std::vector<uint16_t> lengths;  // of the EEPROM requests
  };
  // 4096 bytes end on a chunk boundary, so there is no read. 2148 leaves 100 bytes, sent as 512
  // and read as 512 when the packet size is 512, or sent and read as 100 when the packet size is
  // 0.
  for (const Case& c :
       {Case{4096, 512, {2048, 2048}}, Case{2148, 512, {2048, 512, 512}}, Case{2148, 0, {2048, 100, 100}}}) {
    winsim::SimFx3 chip = winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer);
    chip.identity.maxPacketSize = c.packet;
    winsim::AttachFx3(chip);
    Blob image = Counting(c.size);
    // Code 7 allows 256 KiB, so the device size never limits these small images.
    image[2] = 0x0E;  // size code 7
    ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_I2C, image), 0) << c.size;
    std::vector<uint16_t> lengths;
    for (const BusRequest& r : winsim::BusRequests("chip")) {
      // The final 0xB1 request is left out, so only the EEPROM writes and reads count.
      if (r.code != 0xB1) lengths.push_back(r.length);
    }
    EXPECT_EQ(lengths, c.lengths) << c.size << " " << c.packet;
  }
}

TEST_F(FX3Upgrade, EepromOfSizeCodeSevenSelectsZeroFourOneFive) {
  winsim::AttachFx3(winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer));
  // 256 KiB starting at 3, filling code 7's whole range, so every device select used by that code
  // appears.
  Blob image = Counting(256 * 1024, 3);
  image[2] = 0x0E;
  ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_I2C, image), 0);
  std::vector<uint16_t> selects;
  for (const BusRequest& r : winsim::BusRequests("chip")) {
    // Consecutive chunks with the same select count once. The test checks the order in which
    // selects change, not how many chunks each select takes.
    if (r.code == 0xBA && (selects.empty() || selects.back() != r.value)) selects.push_back(r.value);
  }
  EXPECT_EQ(selects, (std::vector<uint16_t>{0, 4, 1, 5}));
  // The image reads back whole and in order from address 0, even though selects 4 and 5 interleave
  // with 0 and 1.
  EXPECT_EQ(winsim::Fx3Eeprom("chip", 0, image.size()), image);
}

TEST_F(FX3Upgrade, SpiDownloadErasesPollsAndWritesPages) {
  winsim::AttachFx3(winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer));
  // 70000 bytes need two erased sectors and end off a 256-byte boundary. That exercises both the
  // padding and a short final chunk.
  const Blob image = Counting(70000, 9);
  std::vector<int> progress;
  ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_SPI, image, &progress), 0);
  std::vector<BusRequest> expected;
  for (uint16_t sector : {0, 1}) {
    // An erase is an empty write with value 1 and the sector in index. It is followed by status
    // reads until a 0 answer: here three busy answers, then idle.
    expected.push_back(Out(0xC4, 1, sector, {}));
    for (uint8_t busy : {1, 1, 1, 0}) expected.push_back(In(0xC4, 0, sector, {busy}));
  }
  Blob padded = image;
  // The image is padded with zeros to 70144 bytes, which is 274 × 256, so the written size is a
  // whole number of 256-byte units.
  padded.resize(70144, 0);
  // 70144 bytes make 34 chunks of 2048 and one of 512. Index counts 256-byte units, so chunk k
  // starts at index 8 × k.
  for (std::size_t at = 0; at < padded.size(); at += 2048) {
    const std::size_t size = std::min<std::size_t>(2048, padded.size() - at);
    expected.push_back(
        Out(0xC2, 0, static_cast<uint16_t>(at / 256), Blob(padded.begin() + at, padded.begin() + at + size)));
  }
  expected.push_back(In(0xB1, 0, 0, {0}));
  const std::vector<BusRequest> log = winsim::BusRequests("chip");
  EXPECT_EQ(log, expected);
  // The last chunk starts at 34 × 2048 = 69632 bytes, and 69632 / 256 = 272.
  EXPECT_EQ(expected[expected.size() - 2].index, 272);
  EXPECT_EQ(winsim::Fx3SpiFlash("chip", 0, padded.size()), padded);
  // Each chunk adds 69 × 2048 / 70144 ≈ 2.01. Truncated, chunk k gives 30 + 2k for k up to 34, so
  // 32 through 98. The last chunk reaches the full 99, and then 100 follows.
  std::vector<int> expectedProgress = {0, 15};  // after each erase, then 30 + 69 × written / total for each chunk
  for (int percent = 32; percent <= 98; percent += 2) expectedProgress.push_back(percent);
  expectedProgress.insert(expectedProgress.end(), {99, 100});
  EXPECT_EQ(progress, expectedProgress);
}

// A failed download: its status and the error line naming it.
struct StatusCase {
  const char* name;
  ZK_FX3_FW_TARGET target;
  Blob (*image)();  // built in the case, not when the program starts: some images are megabytes
  // The nonzero status the export returns, with `statusName` being the name printed in the error
  // line.
  int status;
  const char* statusName;
};

class FX3DownloadStatusTest : public FX3Upgrade, public testing::WithParamInterface<StatusCase> {};

// The same table row is run against the RAM boot loader or the programmer. It checks the status
// and error line, and that a failure sends neither the final request nor the jump to the entry.
TEST_P(FX3DownloadStatusTest, FailsWithTheStatusAndItsName) {
  const StatusCase& c = GetParam();
  const bool ram = c.target == ZK_FX3_FW_TARGET_RAM;
  // The programmer stays attached for every case, on port 2.
  AttachSmallEepromProgrammer("programmer", 2);
  // For RAM the loader sits on port 1, ahead of the programmer. For other targets it is detached
  // at once, so the search meets only the programmer.
  winsim::AttachFx3(winsim::Fx3Chip("loader", winsim::Fx3Role::kBootLoader, ram ? 1 : 3));
  if (!ram) World::Get().Detach("loader");
  std::vector<int> progress;
  EXPECT_EQ(Upgrade(c.target, c.image(), &progress), c.status);
  // Progress may be reported before the failure, but 100 never is.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 0) << "100 only on success";
  EXPECT_TRUE(log_.Has(std::string("\nError: Firmware download failed unexpectedly with error code: ") + c.statusName));
  // The hint about the SPI connection is logged for SPI failures and for no other target.
  EXPECT_EQ(log_.Has("Please verify the connection to external SPI device"), c.target == ZK_FX3_FW_TARGET_SPI);
  const std::string used = ram ? "loader" : "programmer";
  const std::vector<BusRequest> log = winsim::BusRequests(used);
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const BusRequest& r) { return r.code == 0xB1; }))
      << "no final request after a failure";
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const BusRequest& r) {
    // An output request of code 0xA0 with no payload is the jump to the entry, as in the RAM
    // request table.
    return r.code == 0xA0 && !r.in && !r.length;
  })) << "no jump to the entry after a failure";
}

// `image` is taken by value, so callers can pass a shared builder's result and change only this
// copy.
Blob WithByte(Blob image, std::size_t at, uint8_t value) {
  image[at] = value;
  return image;
}

Blob Truncated(Blob image, std::size_t size) {
  image.resize(size);
  return image;
}

// A section of 0x40000200 words (2048 bytes if the length wrapped at 32 bits) holding 2048 bytes, then the end.
Blob WrappingImage() {
  // 12 + 2048 keeps the header, the section's length and address, and one chunk's worth of data.
  Blob image = Truncated(RamImage(), 12 + 2048);
  // Bytes 4 to 7 become 00 02 00 40, which is 0x40000200 words read little-endian. Times four,
  // that is 0x100000800 bytes, or 0x800 = 2048 when cut to 32 bits.
  image[4] = 0x00;
  image[5] = 0x02;
  image[7] = 0x40;
  // End record: length 0, then entry 0x40003000 in little-endian order.
  const Blob end = {0, 0, 0, 0, 0x00, 0x30, 0x00, 0x40};
  image.insert(image.end(), end.begin(), end.end());
  return image;
}

// The end record alone: an entry, and no section.
Blob EntryAlone() { return winsim::Fx3BootImage({0x1C, 0xB0, {}, 0x40003000, {}}); }

// 8 words at 0xFFFFFFF0, whose end lies past 4 GiB, and the entry at 0x8, where that end lies when wrapped at 32 bits.
Blob SectionPast4GiB() { return winsim::Fx3BootImage({0x1C, 0xB0, {{0xFFFFFFF0, Blob(32)}}, 0x8, {}}); }

// `image` with the entry address of its end record set to `entry`.
Blob EnteredAt(Blob image, uint32_t entry) {
  // The entry goes little-endian into the last four bytes: 0x40003960 is stored as 60 39 00 40.
  for (std::size_t i = 0; i < 4; ++i) image[image.size() - 4 + i] = static_cast<uint8_t>(entry >> (8 * i));
  return image;
}

// The RAM images the download refuses; the program-mode upgrade refuses them before its switch.
const StatusCase kRamStatuses[] = {
    {"EmptyFile", ZK_FX3_FW_TARGET_RAM, [] { return Blob{}; }, 6, "INVALID_FILE"},
    {"NoSignature", ZK_FX3_FW_TARGET_RAM, [] { return WithByte(RamImage(), 1, 'X'); }, 3, "INVALID_FWSIGNATURE"},
    {"OneByte", ZK_FX3_FW_TARGET_RAM, [] { return Blob{'C'}; }, 3, "INVALID_FWSIGNATURE"},
    {"SectionPastTheEnd", ZK_FX3_FW_TARGET_RAM, [] { return Truncated(RamImage(), 2300); }, 5,
     "INCORRECT_IMAGE_LENGTH"},
    {"NoEndSection", ZK_FX3_FW_TARGET_RAM, [] { return Truncated(RamImage(), 2412); }, 5, "INCORRECT_IMAGE_LENGTH"},
    {"ChunkLongerThanTheImage", ZK_FX3_FW_TARGET_RAM, [] { return Truncated(RamImage(), 1000); }, 8,
     "CORRUPT_FIRMWARE_IMAGE_FILE"},
    {"WrappingWordCount", ZK_FX3_FW_TARGET_RAM, [] { return WrappingImage(); }, 5, "INCORRECT_IMAGE_LENGTH"},
    {"OnlyTheEntry", ZK_FX3_FW_TARGET_RAM, [] { return EntryAlone(); }, 8, "CORRUPT_FIRMWARE_IMAGE_FILE"},
    {"EntryInNoSection", ZK_FX3_FW_TARGET_RAM, [] { return EnteredAt(RamImage(), 0x40080000); }, 8,
     "CORRUPT_FIRMWARE_IMAGE_FILE"},
    {"EntryJustPastItsSection", ZK_FX3_FW_TARGET_RAM, [] { return EnteredAt(RamImage(), 0x40003960); }, 8,
     "CORRUPT_FIRMWARE_IMAGE_FILE"}};

// The 2300 cut ends inside the section's data, which would end at 2412. 2412 drops only the end
// record. 1000 is shorter than the first 2048-byte chunk. 0x40003960 is 0x40003000 + 2400, the
// first address after the section.
INSTANTIATE_TEST_SUITE_P(RamStatuses, FX3DownloadStatusTest, testing::ValuesIn(kRamStatuses),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// The EEPROM rows run on the 8 × 4096-byte programmer. 32769 bytes exceed its 32768 by one, 300
// KiB exceeds code 7's 256 KiB, and the SPI row is one byte over 16 MiB.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FX3DownloadStatusTest,
    testing::Values(StatusCase{"EepromSizeCodeZero", ZK_FX3_FW_TARGET_I2C,
                               [] { return WithByte(Counting(4096), 2, 0x00); }, 9, "I2C_EEPROM_UNKNOWN_SIZE"},
                    StatusCase{"EepromSizeCodeOne", ZK_FX3_FW_TARGET_I2C,
                               [] { return WithByte(Counting(4096), 2, 0x02); }, 9, "I2C_EEPROM_UNKNOWN_SIZE"},
                    StatusCase{"EepromTwoBytes", ZK_FX3_FW_TARGET_I2C,
                               [] {
                                 // With only two bytes there is no byte 2 to hold a size code.
                                 // This fails like codes 0 and 1.
                                 return Blob{'C', 'Y'};
                               },
                               9, "I2C_EEPROM_UNKNOWN_SIZE"},
                    StatusCase{"EepromBeyondItsSelects", ZK_FX3_FW_TARGET_I2C,
                               [] { return WithByte(Counting(8 * 4096 + 1), 2, 0x04); }, 5, "INCORRECT_IMAGE_LENGTH"},
                    StatusCase{"EepromCodeSevenAbove256K", ZK_FX3_FW_TARGET_I2C,
                               [] { return WithByte(Counting(300 * 1024), 2, 0x0E); }, 5, "INCORRECT_IMAGE_LENGTH"},
                    StatusCase{"SpiAbove16M", ZK_FX3_FW_TARGET_SPI, [] { return Blob(16 * 1024 * 1024 + 1); }, 5,
                               "INCORRECT_IMAGE_LENGTH"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(FX3Upgrade, ReadBackRetriesTwiceThenFails) {
  // The read-back of the second chunk at 0x3800 is altered two or three times. Two alterations
  // leave a third, intact read, so the download succeeds. Three exhaust the tries, and it returns
  // 1.
  for (const uint32_t corrupted : {2u, 3u}) {
    winsim::SimFx3 chip = winsim::Fx3Chip("chip");
    chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
    chip.identity.usbFaults->Add({winsim::UsbRequest::Control(0xC0, 0xA0, 0x3800, 0x4000),
                                  winsim::FaultSchedule::Times(corrupted), winsim::Fault::Corrupt({{5, 0x10}})});
    winsim::AttachFx3(chip);
    EXPECT_EQ(Upgrade(ZK_FX3_FW_TARGET_RAM, RamImage()), corrupted == 2 ? 0 : 1) << corrupted;
    const std::vector<BusRequest> log = winsim::BusRequests("chip");
    const auto writes =
        std::count_if(log.begin(), log.end(), [](const BusRequest& r) { return !r.in && r.value == 0x3800; });
    // Three writes in both cases: each altered read-back leads to a rewrite. With three
    // alterations the third read-back still fails, and no fourth write follows.
    EXPECT_EQ(writes, 3);
  }
}

// Device answers that the download cannot get past each end it with a status. Only the fault plan
// differs between rows.
TEST_F(FX3Upgrade, MendedDeviceAnswersEndTheDownload) {
  struct Case {
    const char* name;
    ZK_FX3_FW_TARGET target;
    Blob image;
    std::function<void(winsim::SimFx3&)> setup;
    int result;
  };
  const Case cases[] = {
      {"BusyForever", ZK_FX3_FW_TARGET_SPI, Counting(1000), [](winsim::SimFx3& chip) { chip.busyPolls.reset(); }, 7},
      {"ReadBackMovesNothing", ZK_FX3_FW_TARGET_RAM, RamImage(),
       [](winsim::SimFx3& chip) {
         // Every read-back of the first chunk returns zero bytes, so no retry can match. The
         // result is 1.
         chip.identity.usbFaults->Add({winsim::UsbRequest::Control(0xC0, 0xA0, 0x3000, 0x4000),
                                       winsim::FaultSchedule::Always(), winsim::Fault::ShortAnswer(0)});
       },
       1},
      {"WriteStalls", ZK_FX3_FW_TARGET_SPI, Counting(1000),
       [](winsim::SimFx3& chip) {
         // Every SPI page write stalls, so the first chunk already fails with 1.
         chip.identity.usbFaults->Add(
             {winsim::UsbRequest::Control(0x40, 0xC2), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
       },
       1},
  };
  for (const Case& c : cases) {
    winsim::SimFx3 chip = winsim::Fx3Chip(
        "chip", c.target == ZK_FX3_FW_TARGET_RAM ? winsim::Fx3Role::kBootLoader : winsim::Fx3Role::kProgrammer);
    // The fault plan is created before the setup adds to it, since the rows call Add on it.
    chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
    c.setup(chip);
    winsim::AttachFx3(chip);
    EXPECT_EQ(Upgrade(c.target, c.image), c.result) << c.name;
  }
}

// The search stops at the first boot loader for a programmer target rather than going on to the
// programmer.
TEST_F(FX3Upgrade, SearchEndsAtTheFirstBootLoaderForProgrammerTargets) {
  winsim::AttachFx3(winsim::Fx3Chip("loader", winsim::Fx3Role::kBootLoader, 1));
  winsim::AttachFx3(winsim::Fx3Chip("programmer", winsim::Fx3Role::kProgrammer, 2));
  // The loader on port 1 is met first. The SPI target then fails with -1 without touching the
  // programmer on port 2, as the empty request log shows.
  EXPECT_EQ(Upgrade(ZK_FX3_FW_TARGET_SPI, Counting(100)), -1);
  EXPECT_TRUE(log_.Has("Found FX3 USB BootLoader instead of Flash Programmer"));
  EXPECT_TRUE(log_.Has("For downloading firmware image to SPI, first download Flash Programmer image into RAM"));
  EXPECT_TRUE(log_.Has("Flash Programmer device is required for downloading image to SPI"));
  EXPECT_TRUE(log_.Has("Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory"));
  EXPECT_TRUE(winsim::BusRequests("programmer").empty());
}

TEST_F(FX3Upgrade, SearchRefusesOrMissesWhatDoesNotSuitTheTarget) {
  winsim::AttachFx3(winsim::Fx3Chip("programmer", winsim::Fx3Role::kProgrammer));
  // Only a programmer is attached, so a RAM download finds no boot loader. Its log stays empty.
  EXPECT_EQ(Upgrade(ZK_FX3_FW_TARGET_RAM, RamImage()), -1);  // ten passes at the scaled wait
  EXPECT_TRUE(log_.Has("FX3 USB BootLoader Device not found"));
  EXPECT_TRUE(winsim::BusRequests("programmer").empty());

  // The programmer stays attached, so the search now has both roles on the bus.
  winsim::AttachFx3(winsim::Fx3Chip("loader", winsim::Fx3Role::kBootLoader, 1));
  // An out-of-range target gets past the search, then is refused with 1 and "Invalid Media type".
  EXPECT_EQ(Upgrade(static_cast<ZK_FX3_FW_TARGET>(5), RamImage()), 1);
  EXPECT_TRUE(log_.Has("Invalid Media type"));
  // By index the same target is refused earlier, with -1 and the target printed as NoTarget.
  EXPECT_EQ(ZkUpgradeFX3FWByIndex(0, static_cast<ZK_FX3_FW_TARGET>(5), File(RamImage()), {}), -1);
  EXPECT_TRUE(log_.Has("Selected device is incompatible with target NoTarget"));
  // An empty path is refused before any search, and so is a file that does not exist.
  EXPECT_EQ(ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, "", {}), -1);
  EXPECT_TRUE(log_.Has("Firmware binary or target not specified"));
  EXPECT_EQ(ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, dir_ / "missing.img", {}), -1);
  EXPECT_TRUE(log_.Has("Cannot open firmware file: " + dir_ / "missing.img"));
}

// By index, the device's answer to the presence check decides whether it runs the boot loader. A
// stalled check is refused with -1.
TEST_F(FX3Upgrade, ChosenDeviceMustRunTheBootLoaderForRam) {
  winsim::SimFx3 chip = winsim::Fx3Chip("loader");
  chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  // This matches the presence check, the device-to-host 0xA0 request with value and index 0.
  chip.identity.usbFaults->Add(
      {winsim::UsbRequest::Control(0xC0, 0xA0, 0, 0), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  winsim::AttachFx3(chip);
  EXPECT_EQ(ZkUpgradeFX3FWByIndex(0, ZK_FX3_FW_TARGET_RAM, File(RamImage()), {}), -1);
  EXPECT_TRUE(log_.Has("Selected device is not running the FX3 bootloader"));
  // One device makes 0 the only valid index: -1 and 1 are both refused, and the index is echoed in
  // the line.
  for (const int index : {-1, 1}) {
    EXPECT_EQ(ZkUpgradeFX3FWByIndex(index, ZK_FX3_FW_TARGET_RAM, File(RamImage()), {}), -1);
    EXPECT_TRUE(log_.Has("Invalid device index: " + std::to_string(index)));
  }
}

// One device on the bus and what ZkDiscoverFX3Devices makes of it: its name, or not listed.
struct DiscoveryCase {
  const char* name;
  uint16_t vid;
  uint16_t pid;
  const wchar_t* friendlyName;
  const wchar_t* deviceName;
  std::optional<std::string> listedAs;
};

class FX3DiscoveryTest : public FX3Upgrade, public testing::WithParamInterface<DiscoveryCase> {};

// A foreign device with the FX3 chip's identity but the row's ids and names. It checks how
// discovery classifies and names it.
TEST_P(FX3DiscoveryTest, ClassifiesAndNamesBootDevices) {
  const DiscoveryCase& c = GetParam();
  winsim::UsbIdentity identity = winsim::Fx3Chip("dev").identity;
  identity.vid = c.vid;
  identity.pid = c.pid;
  identity.friendlyName = c.friendlyName;
  identity.deviceName = c.deviceName;
  winsim::AttachForeignDevice(identity);
  std::vector<std::pair<std::string, std::string>> found;
  std::vector<ZkDeviceInfo> records;
  // Enumeration is run directly so the record's hardware id can be checked against MakeVidPidKey.
  EnumerateFX3Devices(records);
  // The return value is the count listed, so 1 or 0 for a single device.
  EXPECT_EQ(ZkDiscoverFX3Devices(found), c.listedAs ? 1 : 0);
  if (!c.listedAs) return;
  ASSERT_EQ(found.size(), 1u);
  // The location path comes from the chip's default port 3.
  EXPECT_EQ(found[0], (std::pair<std::string, std::string>{*c.listedAs, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"}));
  EXPECT_EQ(records[0].hardwareId, MakeVidPidKey(c.vid, c.pid));
}

// With no names, pid 0x00F3 and 0x4720 get default names. A name containing BootLoader or
// Programmer, in any case, is used as given. The 0x0053 pid needs the WestBridge word in its name.
// "SD3 Boot" wins over the default for 0x00F3. Another vendor, or an unknown pid with a plain
// name, is not listed.
INSTANTIATE_TEST_SUITE_P(
    Devices, FX3DiscoveryTest,
    testing::Values(DiscoveryCase{"BootLoaderWithoutNames", 0x04B4, 0x00F3, L"", L"", "FX3 BootLoader"},
                    DiscoveryCase{"ProgrammerWithoutNames", 0x04B4, 0x4720, L"", L"", "FX3 Programmer"},
                    DiscoveryCase{"BootLoaderByName", 0x04B4, 0x1234, L"My FX3 BootLoader", L"", "My FX3 BootLoader"},
                    DiscoveryCase{"ProgrammerByDeviceName", 0x04B4, 0x1234, L"", L"fx3 Programmer", "fx3 Programmer"},
                    DiscoveryCase{"Sd3BootBeforePid", 0x04B4, 0x00F3, L"SD3 Boot", L"x", "SD3 Boot"},
                    DiscoveryCase{"WestBridgeAnyCase", 0x04B4, 0x0053, L"WESTBRIDGE", L"", "WESTBRIDGE"},
                    DiscoveryCase{"Sd3PidWithoutItsWord", 0x04B4, 0x0053, L"Other", L"", std::nullopt},
                    DiscoveryCase{"OtherVendor", 0x046D, 0x00F3, L"", L"", std::nullopt},
                    DiscoveryCase{"UnknownDevice", 0x04B4, 0x1234, L"Camera", L"", std::nullopt}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

// The location path is read only when the node exists, its value has the string-list type, it is
// not empty and the instance holds no '#'. Otherwise the device is still listed, with an empty
// path.
TEST_F(FX3Upgrade, LocationPathNeedsItsNodeAndAStringList) {
  struct Case {
    const char* name;
    std::function<void(winsim::UsbIdentity&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"Found", [](winsim::UsbIdentity&) {}, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"},
      {"Missing", [](winsim::UsbIdentity& i) { i.locationPath.reset(); }, ""},
      {"WrongType", [](winsim::UsbIdentity& i) { i.locationPathType = 0x12; }, ""},
      {"Empty", [](winsim::UsbIdentity& i) { i.locationPath = L""; }, ""},
      {"HashInInstance", [](winsim::UsbIdentity& i) { i.instance = "5&A#B&0&3"; }, ""},
  };
  for (const Case& c : cases) {
    winsim::SimFx3 chip = winsim::Fx3Chip("chip");
    c.change(chip.identity);
    winsim::AttachFx3(chip);
    std::vector<std::pair<std::string, std::string>> found;
    ASSERT_EQ(ZkDiscoverFX3Devices(found), 1) << c.name;
    EXPECT_EQ(found[0].second, c.expected) << c.name;
  }
}

TEST_F(FX3Upgrade, PathHelpersFollowTheirRules) {
  // The third '#'-separated field, upper-cased, and only when a further field follows. Without the
  // trailing "#{guid}" the result is empty, and "a#b#c#d#e" gives "C".
  EXPECT_EQ(GetDevicePathInstanceSegment("\\\\?\\usb#vid_04b4&pid_00f3#5&2f5c1cc4&0&3#{guid}"), "5&2F5C1CC4&0&3");
  EXPECT_EQ(GetDevicePathInstanceSegment("\\\\?\\usb#vid_04b4&pid_00f3#5&2f5c1cc4&0&3"), "");
  EXPECT_EQ(GetDevicePathInstanceSegment("a#b#c#d#e"), "C");
  EXPECT_EQ(MakeVidPidKey(0x04B4, 0x4720), "vid_04b4&pid_4720");
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  std::vector<ZkDeviceInfo> records;
  ASSERT_EQ(EnumerateFX3Devices(records), 1);
  std::string upper = records[0].path;
  // The path is upper-cased to show that opening by path ignores case. A path with one extra
  // character opens nothing.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  const std::unique_ptr<CCyUSBDevice> device = OpenFX3DeviceByPath(upper);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ProductID(), 0x00F3);
  EXPECT_FALSE(OpenFX3DeviceByPath(records[0].path + "x"));
  // é is encoded as the two bytes C3 A9, and a null pointer gives an empty string.
  EXPECT_EQ(WideCStringToUtf8(L"S\u00e9rie"), "S\xc3\xa9rie");
  EXPECT_EQ(WideCStringToUtf8(nullptr), "");
}

// The bridge upgrade exports: the file kind decides the route.
TEST_F(FX3Upgrade, FileKindChoosesTheRoute) {
  struct Case {
    const char* name;
    Blob bytes;
    const char* line;
  };
  const Case cases[] = {
      {"CombinedImage", {0x30, 0x32, 0x58, 0x46, 0, 0}, "Detected FX20 combined image format (Magic: 0x46583230)"},
      {"IntelHex", {':', '1', '0', '0'}, "Detected Intel HEX format (FX20 firmware)"},
      {"ShortHex", {':', '1', '0'}, "Using FX3 upgrade path"},
      {"Other", {'C', 'Y', 0, 0}, "Using FX3 upgrade path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, File(c.bytes, std::string(c.name) + ".img"), {}), -1)
        << c.name;
    EXPECT_TRUE(log_.Has(c.line)) << c.name;
  }
  // Both FX20 routes log that they ignore the target.
  EXPECT_TRUE(log_.Has("Using FX20 upgrade path (target parameter ignored)"));
  // A missing file is reported by this export's own open message, not the FX3 one.
  EXPECT_EQ(ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, dir_ / "none.img", {}), -1);
  EXPECT_TRUE(log_.Has("Failed to open firmware file: " + dir_ / "none.img"));
}

winsim::SimCamera UcaOnPortThree() {
  // A camera on port 3 whose location path is built from its USB position. The program-mode tests
  // look for the boot loader under that path.
  winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
  camera.interfaceInstance = "6&UCA&0&0000";  // instance identifiers are upper case
  camera.usb.port = 3;
  camera.locationPath = testsupport::LocationPathOf(camera.usb);
  return camera;
}

TEST_F(FX3Upgrade, ProgramModeUpgradesTheBridgeAtTheCamerasLocation) {
  // A boot loader already on port 7 is outside the camera's location and must not be used. Its
  // request log stays empty.
  winsim::AttachFx3(winsim::Fx3Chip("elsewhere", winsim::Fx3Role::kBootLoader, 7));
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  std::vector<int> progress;
  const std::string image = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2}));
  // The camera switches to the boot loader, receives the image into RAM and comes back running it.
  ASSERT_EQ(
      ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, image, [&](int p) { progress.push_back(p); }),
      0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(winsim::BusRequests("elsewhere").empty());
  ZkClose(camera);
  EXPECT_EQ(CameraFirmware(), "25.01.00.02");
}

// The upgrade through program mode holds the device's turn from its switch to its end: another thread's module
// upgrade, bridge reset or second upgrade through program mode, through a second handle, called from inside the
// download's progress, is refused at once (the callback waits for it).
TEST_F(FX3Upgrade, ProgramModeUpgradeRefusesOtherModuleOperationsUntilItEnds) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  // A second handle to the same camera, opened before the upgrade. The refusals are tied to the
  // device, not to a handle.
  const std::shared_ptr<ZkCamera> other = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(other), 0);
  const std::string image = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2}));
  std::vector<int> refusals;
  const int result = ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, image, [&](int) {
    // Only the first progress report runs the other thread, so each refused call is made exactly
    // once.
    if (!refusals.empty()) return;
    // The callback blocks on the other thread. If any of the three calls waited for the upgrade
    // instead of failing, the two threads would wait on each other.
    std::async(std::launch::async, [&] {
      refusals.push_back(ZkUpgradeSensorFW(other, image, {}));
      refusals.push_back(ZkResetUVC(other));
      refusals.push_back(ZkUpgradeUSBFirmwareWithProgramMode(other, ZK_FX3_FW_TARGET_RAM, image, {}));
    }).wait();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(refusals, (std::vector<int>{-1, -1, -1}));
  // The module upgrade and the bridge reset or switch each log their own busy line.
  EXPECT_TRUE(log_.Has("Module busy: another module operation is running on the device"));
  EXPECT_TRUE(
      log_.Has("Module busy: a module operation is running on the device; the bridge is not switched or reset"));
  ZkClose(other);
  ZkClose(camera);
}

// A bridge download called on the thread of a running one, from the row's callback of an upgrade through program
// mode: the row's export with the camera and the path of another image.
struct NestedDownload {
  const char* name;
  bool fromLog;  // from the log callback, where the SDK's own lines are dropped; else from the first progress report
  std::function<int(std::shared_ptr<ZkCamera> camera, const std::string& path)> call;
};

// Lets gtest print a row by its name.
void PrintTo(const NestedDownload& nested, std::ostream* out) { *out << nested.name; }

class FX3NestedDownload : public FX3Upgrade, public testing::WithParamInterface<NestedDownload> {};

// The nested download is refused at once and sends nothing: the outer one ends with 0, and the camera comes back
// running the outer one's image.
TEST_P(FX3NestedDownload, IsRefusedAndTheOuterOneEnds) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  const std::string outer = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 3}), "outer.img");
  const std::string nested = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 4}), "nested.img");
  std::vector<int> nestedResults;
  const auto callNested = [&] { nestedResults.push_back(GetParam().call(camera, nested)); };
  // From the log, the nested call fires when the RAM download's start line is logged. Otherwise it
  // fires at the first progress report. Either way it runs on the outer download's thread.
  if (GetParam().fromLog) log_.OnLine("Downloading firmware image into internal RAM", callNested);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, outer,
                                                [&](int) {
                                                  // `nestedResults` being empty limits the nested call
                                                  // to the first report.
                                                  if (!GetParam().fromLog && nestedResults.empty()) callNested();
                                                }),
            0);
  EXPECT_EQ(nestedResults, std::vector<int>{-1});
  // Lines logged inside the log callback are dropped, so the busy line can be checked only on the
  // progress route.
  if (!GetParam().fromLog) {
    EXPECT_TRUE(log_.Has("Bridge busy: this thread is already running a bridge download"));
  }
  ZkClose(camera);
  EXPECT_EQ(CameraFirmware(), "25.01.00.03");
}

// Every bridge download export is tried as the nested call. The program-mode row passes the same
// camera.
INSTANTIATE_TEST_SUITE_P(
    Exports, FX3NestedDownload,
    testing::Values(
        NestedDownload{
            "ByFileKind", false,
            [](auto, const std::string& path) { return ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, path, {}); }},
        NestedDownload{
            "ByFileKindFromTheLog", true,
            [](auto, const std::string& path) { return ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, path, {}); }},
        NestedDownload{"ThroughProgramMode", false,
                       [](std::shared_ptr<ZkCamera> camera, const std::string& path) {
                         return ZkUpgradeUSBFirmwareWithProgramMode(std::move(camera), ZK_FX3_FW_TARGET_RAM, path, {});
                       }},
        NestedDownload{"Direct", false,
                       [](auto, const std::string& path) { return ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, path, {}); }},
        NestedDownload{
            "ByIndex", false,
            [](auto, const std::string& path) { return ZkUpgradeFX3FWByIndex(0, ZK_FX3_FW_TARGET_RAM, path, {}); }},
        NestedDownload{"FX20", false, [](auto, const std::string& path) { return ZkUpgradeFX20FW(path, {}); }}),
    [](const testing::TestParamInfo<NestedDownload>& info) { return info.param.name; });

// A log callback of another thread's line starts a download while a download runs: it is refused at once rather than
// wait for a download that waits for the log, and the running one ends with its image.
TEST_F(FX3Upgrade, DownloadFromALogCallbackBesideARunningOneIsRefused) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  const std::string running = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 3}), "running.img");
  const std::string other = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 4}), "other.img");
  std::promise<void> reported;
  std::promise<void> release;
  // The running download blocks in its first progress report until `release` is set. This keeps it
  // running while the main thread acts.
  std::future<int> download = std::async(std::launch::async, [&] {
    bool first = true;
    return ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, running, [&](int) {
      if (!std::exchange(first, false)) return;
      reported.set_value();
      release.get_future().wait();
    });
  });
  reported.get_future().wait();
  // The initial 1 stays if the callback never fires, and then fails the check for -1.
  int fromLog = 1;
  log_.OnLine("ZkOpen: Invalid Camera Pointer", [&] { fromLog = ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, other, {}); });
  // A null camera makes ZkOpen log a line on this thread. That fires the callback, which starts a
  // download while the other is still blocked.
  ZkOpen(nullptr);
  EXPECT_EQ(fromLog, -1);
  // Only after the refusal is the running download released. It then ends with its own image,
  // 25.01.00.03.
  release.set_value();
  EXPECT_EQ(download.get(), 0);
  ZkClose(camera);
  EXPECT_EQ(CameraFirmware(), "25.01.00.03");
}

// In real time: the boot loader comes up after the chip's restart, within the wait that follows the switch, so the
// first look finds it.
TEST_F(FX3Upgrade, ProgramModeFindsTheBootLoaderAtTheFirstLook) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  const std::string image = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2}));
  // The scale is restored after the call, so a failure inside still leaves later tests at the
  // scaled wait.
  const double scale = winsim::GetSleepScale();
  winsim::SetSleepScale(1.0);
  const int result = ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, image, {});
  winsim::SetSleepScale(scale);
  EXPECT_EQ(result, 0);
  // The absence of the first retry line shows that the first look found the boot loader.
  EXPECT_FALSE(log_.Has("Retry 1/3 to discover FX3 device location, waiting 500ms..."));
  ZkClose(camera);
}

// A SuperSpeed camera whose boot loader comes up on the connector's USB 2.0 companion port: that port's location path
// is not part of the camera's, so the upgrade never finds the boot loader and leaves it untouched.
TEST_F(FX3Upgrade, ProgramModeMissesABootLoaderOnTheCompanionPort) {
  // Port 13 at speed 3 carries the camera. Its boot loader comes up on companion port 3, whose
  // path lacks the camera's USB(13) segment.
  winsim::SimCamera superSpeed = UcaOnPortThree();
  superSpeed.usb.port = 13;
  superSpeed.usb.speed = 3;
  superSpeed.programMode.companionPort = 3;
  superSpeed.locationPath = testsupport::LocationPathOf(superSpeed.usb);
  World::Get().Attach(superSpeed);
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  const std::string image = File(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 0, 2}));
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, image, {}), -1);
  EXPECT_TRUE(log_.Has("Retry 3/3 to discover FX3 device location, waiting 500ms..."));
  // The path searched is the camera's path with #USBMI(0) appended.
  EXPECT_TRUE(log_.Has("FX3 device not found for location path: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(13)#USBMI(0)"));
  const std::optional<winsim::UsbIdentity> loader = winsim::BusIdentity("uca");
  ASSERT_TRUE(loader);
  // The boot loader did come up, at USB(3), and its request log shows nothing was sent to it.
  EXPECT_EQ(loader->locationPath, L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");
  EXPECT_TRUE(winsim::BusRequests("uca").empty());
  ZkClose(camera);
}

TEST_F(FX3Upgrade, ProgramModeRefusals) {
  winsim::SimCamera noLocation = UcaOnPortThree();
  // Without a location path, the upgrade stops before asking the bridge to switch, so the
  // program-mode request count stays 0.
  noLocation.locationPath.reset();
  World::Get().Attach(noLocation);
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, File(RamImage()), {}), -1);
  EXPECT_TRUE(log_.Has("Camera location path is empty"));
  EXPECT_EQ(winsim::BridgeStateOf("uca").programModeRequests, 0u);
  ZkClose(camera);

  winsim::SimCamera never = UcaOnPortThree();
  // The camera accepts the switch but no boot loader ever appears. All three retries run, and then
  // the lookup fails.
  never.programMode.never = true;
  World::Get().Attach(never);
  camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, File(RamImage()), {}), -1);
  for (const char* line : {"Retry 1/3 to discover FX3 device location, waiting 500ms...",
                           "Retry 3/3 to discover FX3 device location, waiting 500ms...",
                           "FX3 device not found for location path: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)"}) {
    EXPECT_TRUE(log_.Has(line)) << line;
  }
  ZkClose(camera);
  // A null camera is refused before the image path is looked at, so "x" is never opened.
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(nullptr, ZK_FX3_FW_TARGET_RAM, "x", {}), -1);
  EXPECT_TRUE(log_.Has("ZkUpgradeUSBFirmwareWithProgramMode: Invalid Camera Pointer"));
}

// Whether camera `id` is still a camera whose bridge heard no program-mode request.
bool NotSwitched(const std::string& id) {
  // The device still attached under `id` and a zero program-mode request count together mean the
  // camera was never switched.
  return World::Get().Device(id) && winsim::BridgeStateOf(id).programModeRequests == 0;
}

// A RAM image that the download would refuse: the same status and line, and the camera is not switched.
class FX3ProgramModeRefusal : public FX3Upgrade, public testing::WithParamInterface<StatusCase> {};

// Each refused RAM image gets the status and error line that a direct download gives. The camera
// never leaves camera mode.
TEST_P(FX3ProgramModeRefusal, BeforeTheSwitch) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, GetParam().target, File(GetParam().image()), {}),
            GetParam().status);
  const std::string line =
      std::string("\nError: Firmware download failed unexpectedly with error code: ") + GetParam().statusName;
  EXPECT_TRUE(log_.Has(line)) << line;
  EXPECT_TRUE(NotSwitched("uca"));
  ZkClose(camera);
}

INSTANTIATE_TEST_SUITE_P(RamStatuses, FX3ProgramModeRefusal, testing::ValuesIn(kRamStatuses),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// A section that ends past 4 GiB holds no entry below its address: its range does not wrap at 32 bits. (The chip
// would refuse the section's writes, so only the look before the switch shows this.)
INSTANTIATE_TEST_SUITE_P(SectionEndPast32Bits, FX3ProgramModeRefusal,
                         testing::Values(StatusCase{"EntryWhereItsEndWraps", ZK_FX3_FW_TARGET_RAM,
                                                    [] { return SectionPast4GiB(); }, 8,
                                                    "CORRUPT_FIRMWARE_IMAGE_FILE"}),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// The boot loader that comes up in the camera's place takes RAM only: another target is refused before the switch.
TEST_F(FX3Upgrade, ProgramModeRefusesTargetsOtherThanRamBeforeTheSwitch) {
  World::Get().Attach(UcaOnPortThree());
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  // I2C and SPI are refused with -1 before the switch, with the target's name in the line.
  for (const auto& [target, name] : {std::pair{ZK_FX3_FW_TARGET_I2C, "I2C"}, std::pair{ZK_FX3_FW_TARGET_SPI, "SPI"}}) {
    EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, target, File(RamImage()), {}), -1);
    EXPECT_TRUE(log_.Has(std::string("Selected device is incompatible with target ") + name)) << name;
    EXPECT_TRUE(NotSwitched("uca")) << name;
  }
  ZkClose(camera);
}

// Whether `camera` streams: its first format set, started, and a frame read.
bool Streams(const std::shared_ptr<ZkCamera>& camera) {
  std::vector<ZkFormat> formats;
  // The first listed format is set, so a camera without formats counts as not streaming.
  if (ZkGetFormatList(camera, formats) != 0 || formats.empty() || ZkSetFormat(camera, formats[0]) != 0) return false;
  // A start gives up waiting for the first frame in real time (E_PENDING), which a busy machine may outlast; called
  // again, it waits on for the same read.
  int started = ZkStartStreaming(camera);
  // At most ten start calls are made. Each repeated call waits on for the same pending read.
  for (int call = 1; call < 10 && started == E_PENDING; ++call) started = ZkStartStreaming(camera);
  // Two bytes per pixel of the first format are allowed. `size` is passed in and out for the
  // frame's actual length.
  std::vector<uint8_t> frame(std::size_t{formats[0].width} * formats[0].height * 2);
  int size = static_cast<int>(frame.size());
  const bool read = started == 0 && ZkGetImage(camera, frame.data(), &size, 5000) == ZK_CAPTURE_RESULT_OK;
  // Stopping is attempted even when the read failed, and a failed stop makes the result false.
  return ZkStopStreaming(camera) == 0 && read;
}

// A camera on an FX20 bridge is refused before the switch: the bridge's programming mode takes no FX3 image, and only
// the FX20 upgrade would bring the camera back from it.
TEST_F(FX3Upgrade, ProgramModeRefusesACameraOnAnFx20BridgeBeforeTheSwitch) {
  winsim::SimCamera fx20 = UcaOnPortThree();
  // This pid marks the bridge as an FX20.
  fx20.pid = 0x9708;
  World::Get().Attach(fx20);
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  EXPECT_EQ(ZkUpgradeUSBFirmwareWithProgramMode(camera, ZK_FX3_FW_TARGET_RAM, File(RamImage()), {}), -1);
  EXPECT_TRUE(log_.Has("Camera bridge is an FX20: it is upgraded with ZkUpgradeFX20FW"));
  EXPECT_TRUE(NotSwitched("uca"));
  std::vector<std::string> names;
  // After the refusal the camera is still discovered and still streams, so nothing was switched.
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 1);
  EXPECT_TRUE(Streams(camera));
  ZkClose(camera);
}

// Cutting the device off at each request of an EEPROM and a SPI download in turn: success only when the medium holds
// the whole image, and a second run once the chip is back succeeds.
TEST_F(FX3Upgrade, InterruptionAtEveryFlashRequestIsRecoveredByRunningAgain) {
  // The camera image is built for the EEPROM with size code 2, on the same 8 × 4096 layout the
  // chip is given.
  const Blob camera = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {26, 1, 0, 0}, 5000, 0x04);
  const Blob programmer = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0});
  for (const ZK_FX3_FW_TARGET target : {ZK_FX3_FW_TARGET_I2C, ZK_FX3_FW_TARGET_SPI}) {
    // Cut counts the download's requests from 0. Each pass builds a new chip and drops power at
    // request number `cut`. The loop ends when the cut lies past the last request and the download
    // succeeds.
    for (uint32_t cut = 0;; ++cut) {
      winsim::SimFx3 chip = winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer);
      chip.eepromDeviceSize = 4096;
      chip.eepromDevices = 8;
      chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
      // The final 0xB1 request is never cut. Only the medium requests count toward `cut`.
      chip.identity.usbFaults->Add({[](const winsim::UsbRequest& r) { return r.setup.request != 0xB1; },
                                    winsim::FaultSchedule::Once(cut), winsim::Fault::PowerLoss(100)});
      winsim::AttachFx3(chip);
      const auto medium = [&] {
        return target == ZK_FX3_FW_TARGET_I2C ? winsim::Fx3Eeprom("chip", 0, camera.size())
                                              : winsim::Fx3SpiFlash("chip", 0, camera.size());
      };
      if (Upgrade(target, camera) == 0) {  // cut beyond the download's last request
        EXPECT_EQ(medium(), camera);
        break;
      }
      chip.identity.usbFaults->Clear();
      // Once replugged without faults, the chip boots from what the medium now holds.
      winsim::ReplugFx3("chip");
      // An empty bus means the chip came back as the camera. That happens only when the medium
      // already held the whole image.
      if (World::Get().BusDevices().empty()) {
        EXPECT_EQ(medium(), camera) << cut << ": only a whole image boots as the camera";
        continue;
      }
      // Otherwise the chip must fall back to the boot loader. Loading the programmer image into
      // RAM then lets a second run of the same download finish.
      ASSERT_EQ(winsim::Fx3RoleOf("chip"), winsim::Fx3Role::kBootLoader) << cut;
      ASSERT_EQ(Upgrade(ZK_FX3_FW_TARGET_RAM, programmer), 0) << cut;
      ASSERT_EQ(Upgrade(target, camera), 0) << cut;
      EXPECT_EQ(medium(), camera) << cut;
    }
  }
}

// Two bridge downloads started at once from two threads: the row's two calls, each a RAM download of one image to
// the one boot loader.
struct DownloadPair {
  const char* name;
  std::function<int(const std::string& path)> first;
  std::function<int(const std::string& path)> second;
};

void PrintTo(const DownloadPair& pair, std::ostream* out) { *out << pair.name; }

class FX3DownloadPair : public FX3Upgrade, public testing::WithParamInterface<DownloadPair> {};

// One download at a time in the process: each succeeds and the chip's request log holds two whole downloads.
TEST_P(FX3DownloadPair, RunInTurn) {
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  const std::string path = File(RamImage());
  ASSERT_EQ(ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, path, {}), 0);
  // A single download's request log is the reference. It is cleared so the concurrent run starts
  // from an empty log.
  const std::vector<BusRequest> alone = winsim::BusRequests("chip");
  winsim::ClearBusRequests("chip");
  // The first call runs on its own thread while the second runs here, so the two start at nearly
  // the same time.
  std::future<int> first = std::async(std::launch::async, GetParam().first, path);
  EXPECT_EQ(GetParam().second(path), 0);
  EXPECT_EQ(first.get(), 0);
  std::vector<BusRequest> twice = alone;
  twice.insert(twice.end(), alone.begin(), alone.end());
  // Two whole downloads one after the other, with no requests interleaved. Either order gives this
  // log because both downloads are the same.
  EXPECT_EQ(winsim::BusRequests("chip"), twice);
}

int DirectDownload(const std::string& path) { return ZkUpgradeFX3FW(ZK_FX3_FW_TARGET_RAM, path, {}); }
int ByFileKind(const std::string& path) { return ZkUpgradeUSBFirmware(ZK_FX3_FW_TARGET_RAM, path, {}); }
int ByIndex(const std::string& path) { return ZkUpgradeFX3FWByIndex(0, ZK_FX3_FW_TARGET_RAM, path, {}); }

// The same export twice, and two different exports that search and that go by index.
INSTANTIATE_TEST_SUITE_P(Exports, FX3DownloadPair,
                         testing::Values(DownloadPair{"TwoDirect", DirectDownload, DirectDownload},
                                         DownloadPair{"ByFileKindAndByIndex", ByFileKind, ByIndex}),
                         [](const testing::TestParamInfo<DownloadPair>& info) { return info.param.name; });

}  // namespace
