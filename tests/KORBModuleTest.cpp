// The AP1302 modules through the exports against the simulated module: the boot-data EEPROM upgrade (the pages and
// progress of images of several sizes, the version-3 header's fix-ups, refusals and failed steps, power loss) and the
// product check (its two routes, sensor placements, polls, window faults, failed transfers and the pre-step's pulse).
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/KoraModules.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/Clock.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TwoHandles.h"

namespace {

using testsupport::kEepromAddress;
using testsupport::kEepromSize;
using winsim::Blob;
using winsim::Fault;
using winsim::FaultSchedule;
using winsim::I2cRequest;

constexpr std::size_t kErasePages = kEepromSize / 128;

class KORBModule : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", dir_.Path().c_str(), 1);
    dir_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
    winsim::World::Get().Clear();
    ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  }
  void TearDown() override {
    if (camera_) ZkClose(camera_);
    camera_.reset();
    winsim::World::Get().Clear();
  }

  // The world's only camera, a UCA camera whose EEPROM holds `eeprom` and whose processor is `processor` when given,
  // opened, its bridge's log cleared.
  void Open(const Blob& eeprom = Blob(kEepromSize, 0x5A), std::optional<winsim::SimAP1302> processor = std::nullopt) {
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
    if (processor) camera.extensionUnit->i2cDevices[0].ap1302 = processor;
    testsupport::SetKorbEeprom(camera, eeprom);
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    ASSERT_EQ(ZkOpen(camera_), 0);
    winsim::ClearBridgeRequests("uca");
  }
  std::string Image(const Blob& bytes) { return dir_.Write("image.bin", std::string(bytes.begin(), bytes.end())); }
  int Upgrade(const std::string& path) {
    return ZkUpgradeSensorFW(camera_, path, [this](int percent) { progress_.push_back(percent); });
  }
  // The product check's result and names ("untouched" when it left them).
  struct Product {
    int result;
    std::string name;
    std::string color;
  };
  Product Check() {
    Product product{0, "untouched", "untouched"};
    product.result = ZkCheckProduct(camera_, product.name, product.color);
    return product;
  }

  TempDir dir_;
  WorkingDirectory cwd_{dir_.Path()};
  std::shared_ptr<ZkCamera> camera_;
  std::vector<int> progress_;
  LogCapture log_;
};

// An image of `size` bytes of a version-2 header's first byte and a counting pattern.
Blob Version2Image(std::size_t size) {
  Blob image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
  if (size > 0) image[0] = 2;
  return image;
}

// The address and register of a page write and its length, as its tunnel frame carries them.
Blob PageWrite(uint32_t byteAddress, uint16_t length) {
  const auto i2c = static_cast<uint8_t>((kEepromAddress + byteAddress / 0x10000) << 1);
  return {i2c,
          0x02,
          static_cast<uint8_t>(byteAddress >> 8),
          static_cast<uint8_t>(byteAddress),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length)};
}

// The first six bytes of every tunnel frame after the erase.
std::vector<Blob> ImageWrites(const std::string& id) {
  const std::vector<Blob> frames = testsupport::TunnelFrames(id);
  std::vector<Blob> writes;
  for (std::size_t i = kErasePages; i < frames.size(); ++i)
    writes.emplace_back(frames[i].begin(), frames[i].begin() + 6);
  return writes;
}

struct Size {
  const char* name;
  std::size_t size;
  std::vector<int> progress;  // all of it, or the first reports
};

class KORBImageSize : public KORBModule, public testing::WithParamInterface<Size> {};

TEST_P(KORBImageSize, ErasesThenWritesEveryPage) {
  const Size& row = GetParam();
  Open();
  const Blob image = Version2Image(row.size);
  ASSERT_EQ(Upgrade(Image(image)), 0);

  Blob expected = image;
  expected.resize(kEepromSize, 0xFF);
  EXPECT_EQ(testsupport::KorbEeprom("uca"), expected);
  std::vector<Blob> writes;
  for (uint32_t at = 0; at < row.size; at += 128) {
    writes.push_back(PageWrite(at, static_cast<uint16_t>(std::min<std::size_t>(128, row.size - at))));
  }
  writes.push_back({0xA9, 0x02, 0x00, 0x00, 0x00, 0x01});  // the header version's read
  EXPECT_EQ(ImageWrites("uca"), writes);
  ASSERT_GE(progress_.size(), row.progress.size());
  EXPECT_EQ(std::vector<int>(progress_.begin(), progress_.begin() + row.progress.size()), row.progress);
  EXPECT_EQ(progress_.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_TRUE(log_.Has("DownloadBootdata Completed."));
}

INSTANTIATE_TEST_SUITE_P(Images, KORBImageSize,
                         testing::Values(Size{"PagesAndARest", 300, {33, 66, 100}},
                                         Size{"WholePages", 256, {49, 99, 100}},
                                         Size{"IntoTheSecondBank", 65600, {0, 0, 0, 0, 0, 1}},
                                         Size{"Full", kEepromSize, {0, 0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KORBModule, ErasesEveryPageFirst) {
  Open();
  ASSERT_EQ(Upgrade(Image(Version2Image(sizeof(ZkHeaderV2)))), 0);
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_GE(frames.size(), kErasePages);
  for (uint32_t page = 0; page < kErasePages; ++page) {
    Blob expected = PageWrite(page * 128, 128);
    expected.resize(6 + 128, 0xFF);
    ASSERT_EQ(Blob(frames[page].begin(), frames[page].begin() + 6 + 128), expected) << "page " << page;
  }
}

TEST_F(KORBModule, PagesAsGoldenFrames) {
  Open();
  ASSERT_EQ(Upgrade(Image(Version2Image(0x10000 + 128))), 0);
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  EXPECT_EQ(Blob(frames[kErasePages + 1].begin(), frames[kErasePages + 1].begin() + 6),
            (Blob{0xA8, 0x02, 0x00, 0x80, 0x00, 0x80}));
  EXPECT_EQ(Blob(frames[kErasePages + 512].begin(), frames[kErasePages + 512].begin() + 6),
            (Blob{0xAA, 0x02, 0x00, 0x00, 0x00, 0x80}));
}

// An EEPROM that takes its write cycle after each page write: the erase writes page after page with no wait, so its
// second page finds the EEPROM busy. Device time runs at ten times real time here, so that the cycle outlasts any
// gap between two writes on a loaded machine.
TEST_F(KORBModule, EepromWriteCycleFailsTheEraseAtItsSecondPage) {
  const double scale = winsim::GetSleepScale();
  winsim::SetSleepScale(10);
  const std::shared_ptr<void> restore(nullptr, [scale](void*) { winsim::SetSleepScale(scale); });
  winsim::World::Get().LoadFile(ZK_TEST_DATA_DIR "eeprom-write-cycle-world.json");
  camera_ = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera_), 0);
  winsim::ClearBridgeRequests("uca");
  EXPECT_EQ(Upgrade(Image(Version2Image(300))), -7);
  EXPECT_TRUE(log_.Has("Failed to clean sensor."));
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Blob(frames[1].begin(), frames[1].begin() + 6), PageWrite(128, 128));
  const Blob eeprom = testsupport::KorbEeprom("uca");
  Blob erasedFirstPage(129, 0xFF);
  erasedFirstPage[128] = 0x00;  // the second page as the world left it
  EXPECT_EQ(Blob(eeprom.begin(), eeprom.begin() + 129), erasedFirstPage);
}

// Upgrades with two images through two handles at once take turns: both succeed and the EEPROM holds, whole, the
// image of the one that ended last.
// A call through another handle while an upgrade is held inside its progress callback: the EEPROM's two banks, the
// header reads and the product check (whose reset pulse names no chip) are refused at once and send nothing; the
// image processor's registers answer. The upgrade then completes and the EEPROM holds its whole image.
struct BesideRow {
  const char* name;
  std::function<int(const std::shared_ptr<ZkCamera>&)> call;
  const char* line;  // the refusal's line; none: answered with 0
};

void PrintTo(const BesideRow& row, std::ostream* out) { *out << row.name; }

class KORBModuleBeside : public KORBModule, public testing::WithParamInterface<BesideRow> {};

TEST_P(KORBModuleBeside, AnUpgradeRefusesTheEepromToOthers) {
  const BesideRow& row = GetParam();
  Open();
  const std::shared_ptr<ZkCamera> other = SecondHandle(camera_);
  const Blob image = Version2Image(0x3000);
  const std::string path = Image(image);
  HeldInProgress upgrade([&](std::function<void(int)> progress) { return ZkUpgradeSensorFW(camera_, path, progress); });
  ASSERT_TRUE(upgrade.held);
  winsim::ClearBridgeRequests("uca");
  EXPECT_EQ(row.call(other), row.line ? -1 : 0);
  EXPECT_EQ(winsim::BridgeRequests("uca").empty(), row.line != nullptr);
  if (row.line) {
    EXPECT_TRUE(log_.Has(row.line)) << row.line;
  }
  EXPECT_EQ(upgrade.Release(), 0);
  Blob expected = image;
  expected.resize(kEepromSize, 0xFF);
  EXPECT_TRUE(testsupport::KorbEeprom("uca") == expected) << "the EEPROM holds no whole image";
  ZkClose(other);
}

constexpr const char* kFirstBank = "Module busy: a module operation is programming I2C address 0x54 on the device";

int ReadOf(const std::shared_ptr<ZkCamera>& camera, uint8_t address) {
  uint8_t bytes[2] = {};
  return ZkGenericI2CRead(camera, address, 2, 0, sizeof bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KORBModuleBeside,
    testing::Values(BesideRow{"FirstBank", [](auto& camera) { return ReadOf(camera, kEepromAddress); }, kFirstBank},
                    BesideRow{"SecondBank", [](auto& camera) { return ReadOf(camera, kEepromAddress + 1); },
                              "Module busy: a module operation is programming I2C address 0x55 on the device"},
                    BesideRow{"HeaderVersion", [](auto& camera) { return ZkGetHeaderVersion(camera) < 0 ? -1 : 0; },
                              kFirstBank},
                    BesideRow{"HeaderV3",
                              [](auto& camera) {
                                std::unique_ptr<ZkHeaderV3> header;
                                return ZkGetBootdataHeaderV3(camera, header);
                              },
                              kFirstBank},
                    BesideRow{"CheckProduct",
                              [](auto& camera) {
                                std::string name;
                                std::string color;
                                return ZkCheckProduct(camera, name, color);
                              },
                              kFirstBank},
                    BesideRow{"SecondUpgrade",
                              [](auto& camera) { return static_cast<int>(ZkUpgradeSensorFW(camera, "x.bin", {})); },
                              "Module busy: another module operation is running on the device"},
                    BesideRow{"ImageProcessorRegister",
                              [](auto& camera) {
                                uint16_t value = 0;
                                return ZkAP1302I2CRead(camera, 0x0000, value);
                              },
                              nullptr}),
    [](const testing::TestParamInfo<BesideRow>& info) { return info.param.name; });

TEST_F(KORBModule, EmptyProgressCallable) {
  Open();
  EXPECT_EQ(ZkUpgradeSensorFW(camera_, Image(Version2Image(300)), {}), 0);
}

// A version-3 header all zero but its version, `fixChecksum` FF FF when asked, and 125 bytes long.
Blob Version3Image(bool fixUnset) {
  Blob image(125);
  image[0] = 3;
  if (fixUnset) image[101] = image[102] = 0xFF;
  return image;
}

// A version-3 image of 256 bytes whose header promises content from 0x80 to one byte past its end.
Blob ContentPastTheEnd() {
  Blob image = Version3Image(false);
  image.resize(256);
  image[1] = 0x80;    // contentOffset, little-endian
  image[117] = 0x81;  // contentLen
  return image;
}

// A file refused before the erase, and the line it logs.
struct Refusal {
  const char* name;
  std::function<Blob()> bytes;  // none: a missing file
  const char* line;
};

class KORBRefusal : public KORBModule, public testing::WithParamInterface<Refusal> {};

TEST_P(KORBRefusal, TouchesNothing) {
  const Refusal& row = GetParam();
  Open();
  const std::string path = row.bytes ? Image(row.bytes()) : dir_ / "missing.bin";
  EXPECT_EQ(Upgrade(path), -2);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_TRUE(testsupport::TunnelFrames("uca").empty());
  EXPECT_TRUE(testsupport::KorbEeprom("uca") == Blob(kEepromSize, 0x5A)) << "the EEPROM changed";
  EXPECT_TRUE(progress_.empty());
}

TEST_F(KORBModule, ContentEndingAtTheFileEndIsWritten) {
  Open();
  Blob image = ContentPastTheEnd();
  image[117] = 0x80;
  EXPECT_EQ(Upgrade(Image(image)), 0);
  EXPECT_EQ(winsim::PeekModule("uca", kEepromAddress, 125, 131), Blob(image.begin() + 125, image.end()));
}

// Bytes of a fixed pseudo-random sequence.
Blob RandomBytes(std::size_t size) {
  std::mt19937 generator(26);
  Blob bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(Files, KORBRefusal,
                         testing::Values(Refusal{"Missing", nullptr, "Failed to open firmware file"},
                                         Refusal{"Empty", [] { return Blob(); }, "Invalid firmware file size: 0"},
                                         Refusal{"Oversized", [] { return Version2Image(kEepromSize + 1); },
                                                 "Invalid firmware file size: 131073 bytes, above the bound of 131072 "
                                                 "bytes."},
                                         Refusal{"ContentPastTheEnd", [] { return ContentPastTheEnd(); },
                                                 "Firmware file's content runs past its end: contentOffset 0x0080, "
                                                 "contentLen 0x00000081, 256 bytes."},
                                         Refusal{"OneByte", [] { return Version2Image(1); },
                                                 "Firmware file is not boot data: header version 2, 1 bytes."},
                                         Refusal{"ShortVersion2", [] { return Version2Image(sizeof(ZkHeaderV2) - 1); },
                                                 "Firmware file is not boot data: header version 2, 143 bytes."},
                                         Refusal{"ShortVersion3",
                                                 [] {
                                                   Blob image = Version3Image(false);
                                                   image.pop_back();
                                                   return image;
                                                 },
                                                 "Firmware file is not boot data: header version 3, 124 bytes."},
                                         Refusal{"RandomBytes", [] { return RandomBytes(500); },
                                                 "Firmware file is not boot data: header version 53, 500 bytes."},
                                         Refusal{"KoraFile", [] { return testsupport::KoraFile::ShortParts().Bytes(); },
                                                 "Firmware file is not boot data: header version 24, 3364 bytes."},
                                         Refusal{
                                             "BridgeImage",
                                             [] {
                                               Blob image{'C', 'Y', 0x1C, 0xB0};  // a bridge firmware image's signature
                                               image.resize(0x200);
                                               return image;
                                             },
                                             "Firmware file is not boot data: header version 67, 512 bytes."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sensor at 0x20 that the unique identifier is read from, with its fuse words 0x1111 (word 0) .. 0x8888.
winsim::SimAP1302 FusedSensor() {
  winsim::SimAP1302 processor;
  processor.sensors = {testsupport::ImageSensor()};
  processor.sensors[0].fuseWords = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888};
  return processor;
}

// A version-3 image's fix-ups: the identifier from the fresh header, or from the sensor's fuses when `fixChecksum` is
// FF FF, then both checksums.
struct FixUp {
  const char* name;
  bool fixUnset;
  std::string identifier;
  uint16_t fixChecksum;
  uint16_t totalChecksum;
};

class KORBFixUp : public KORBModule, public testing::WithParamInterface<FixUp> {};

TEST_P(KORBFixUp, WritesTheIdentifierAndTheChecksums) {
  const FixUp& row = GetParam();
  Open(Blob(kEepromSize, 0x5A), FusedSensor());
  ASSERT_EQ(Upgrade(Image(Version3Image(row.fixUnset))), 0);
  Blob expected = Version3Image(false);
  for (std::size_t i = 0; i < 16; ++i) {
    expected[5 + i] = static_cast<uint8_t>(std::stoul(row.identifier.substr(2 * i, 2), nullptr, 16));
  }
  expected[101] = static_cast<uint8_t>(row.fixChecksum);  // least significant byte first
  expected[102] = static_cast<uint8_t>(row.fixChecksum >> 8);
  expected[123] = static_cast<uint8_t>(row.totalChecksum);
  expected[124] = static_cast<uint8_t>(row.totalChecksum >> 8);
  EXPECT_EQ(winsim::PeekModule("uca", kEepromAddress, 0, 125), expected);
  EXPECT_TRUE(log_.Has("Get Unique Sensor ID: " + row.identifier));
  std::unique_ptr<ZkHeaderV3> read;
  ASSERT_EQ(ZkGetBootdataHeaderV3(camera_, read), 0);
  const uint16_t fixChecksum = read->fixChecksum;
  const uint16_t totalChecksum = read->totalChecksum;
  EXPECT_EQ(fixChecksum, row.fixChecksum);
  EXPECT_EQ(totalChecksum, row.totalChecksum);
  std::string identifier;
  ASSERT_EQ(ZkGetSensorUniqueID(camera_, identifier), 0);
  EXPECT_EQ(identifier, row.identifier);
}

INSTANTIATE_TEST_SUITE_P(Headers, KORBFixUp,
                         testing::Values(FixUp{"IdentifierFromTheHeader", false, std::string(32, '0'), 3, 6},
                                         FixUp{"IdentifierFromTheSensorFuses", true, "88887777666655554444333322221111",
                                               0x04CB, 0x059A}),
                         [](const auto& info) { return std::string(info.param.name); });

// The step that fails, by the transfer a fault strikes, and what the upgrade then gives.
struct FailedStep {
  const char* name;
  std::function<bool(const I2cRequest&)> match;
  uint32_t after;
  int result;
  const char* line;  // none: no line of its own
};

bool ReadOf(const I2cRequest& request, uint32_t length) {
  return request.address == kEepromAddress && request.readLength == length;
}

class KORBFailedStep : public KORBModule, public testing::WithParamInterface<FailedStep> {};

TEST_P(KORBFailedStep, EndsWithItsResult) {
  const FailedStep& row = GetParam();
  Open();
  testsupport::PlanI2cFaults("uca")->Add({row.match, FaultSchedule::Once(row.after), Fault::Stall()});
  EXPECT_EQ(Upgrade(Image(Version3Image(false))), row.result);
  if (row.line != nullptr) {
    EXPECT_TRUE(log_.Has(row.line)) << row.line;
  }
  EXPECT_FALSE(log_.Has("DownloadBootdata Completed."));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KORBFailedStep,
    testing::Values(FailedStep{"Erase", I2cRequest::To(0x55), 7, -7, "Failed to clean sensor."},
                    FailedStep{"Write", I2cRequest::To(kEepromAddress), 512, -8, nullptr},
                    FailedStep{"HeaderVersion", [](const I2cRequest& r) { return ReadOf(r, 1); }, 0, -1, nullptr},
                    FailedStep{"Header", [](const I2cRequest& r) { return ReadOf(r, 125); }, 1, -1,
                               "GetBootdataHeaderV3 Fail!"},
                    FailedStep{"ChecksumRead", [](const I2cRequest& r) { return ReadOf(r, 123); }, 0, -1, nullptr},
                    FailedStep{"FixedChecksumWrite", I2cRequest::ToRegister(kEepromAddress, 101, 2), 0, -1, nullptr},
                    FailedStep{"TotalChecksumWrite", I2cRequest::ToRegister(kEepromAddress, 123, 2), 0, -1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KORBModule, PowerLossMidPageThenAgainAfterReplug) {
  Open();
  const Blob image = Version2Image(1000);
  const std::string path = Image(image);
  // The third page of the image loses power after half its bytes.
  testsupport::PlanI2cFaults("uca")->Add(
      {I2cRequest::To(kEepromAddress), FaultSchedule::Once(512 + 2), Fault::PowerLoss(2 + 64)});
  EXPECT_EQ(Upgrade(path), -8);
  ZkClose(camera_);
  camera_.reset();

  Open(Blob(kEepromSize, 0x5A));  // plugged in again
  progress_.clear();
  ASSERT_EQ(Upgrade(path), 0);
  Blob expected = image;
  expected.resize(kEepromSize, 0xFF);
  EXPECT_EQ(testsupport::KorbEeprom("uca"), expected);
}

// The boot-data header of `camera`'s module as the row's export reads it, as the module stores it; empty when the
// read fails.
template <class Header, int (*Read)(std::shared_ptr<ZkCamera>, std::unique_ptr<Header>&)>
Blob HeaderRead(const std::shared_ptr<ZkCamera>& camera) {
  std::unique_ptr<Header> header;
  if (Read(camera, header) != 0) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(header.get());
  return Blob(bytes, bytes + sizeof(Header));
}

// An image and the export that reads its header back.
struct Replugged {
  const char* name;
  Blob image;
  int headerVersion;
  Blob (*header)(const std::shared_ptr<ZkCamera>& camera);
};

void PrintTo(const Replugged& row, std::ostream* out) { *out << row.name; }

class KORBReplug : public KORBModule, public testing::WithParamInterface<Replugged> {};

// The camera unplugged and plugged in again from its description: its EEPROM still holds the upgrade's image.
TEST_P(KORBReplug, KeepsTheUpgradedEeprom) {
  const Replugged& row = GetParam();
  Open();
  ASSERT_EQ(Upgrade(Image(row.image)), 0);
  const Blob upgraded = testsupport::KorbEeprom("uca");
  ZkClose(camera_);
  camera_.reset();
  const std::optional<winsim::SimCamera> description = winsim::World::Get().Find("uca");
  ASSERT_TRUE(description);
  ASSERT_TRUE(winsim::World::Get().Detach("uca"));
  winsim::World::Get().Attach(*description);
  camera_ = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera_), 0);
  EXPECT_TRUE(testsupport::KorbEeprom("uca") == upgraded) << "the EEPROM changed";
  EXPECT_EQ(ZkGetHeaderVersion(camera_), row.headerVersion);
  const Blob header = row.header(camera_);
  EXPECT_EQ(header, Blob(upgraded.begin(), upgraded.begin() + static_cast<std::ptrdiff_t>(header.size())));
  EXPECT_FALSE(header.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, KORBReplug,
    testing::Values(Replugged{"Version2", Version2Image(1000), 2, HeaderRead<ZkHeaderV2, ZkGetBootdataHeaderV2>},
                    Replugged{"Version3", Version3Image(false), 3, HeaderRead<ZkHeaderV3, ZkGetBootdataHeaderV3>}),
    [](const auto& info) { return std::string(info.param.name); });

// The product check.

constexpr uint8_t kIsp = testsupport::kImageProcessorAddress;

// A sensor at `sid` (the 8-bit form) with its chip and customer identifiers.
winsim::SimImageSensor Sensor(uint8_t sid, uint16_t chip = 0x0A56, uint16_t customer = 0x0432) {
  winsim::SimImageSensor sensor = testsupport::ImageSensor(sid, chip);
  sensor.customerId = customer;
  return sensor;
}

winsim::SimAP1302 Processor(std::vector<winsim::SimImageSensor> sensors) {
  winsim::SimAP1302 processor;
  processor.sensors = std::move(sensors);
  return processor;
}

// With a header in its EEPROM the processor loads its boot data; without one the check brings it up by hand.
enum class Route { kBootData, kByHand };

Blob Eeprom(Route route) { return route == Route::kBootData ? Version3Image(false) : Blob(kEepromSize, 0x5A); }

// Tunnel frames to the processor as the bridge receives them: 256 bytes, zeros after the request.
Blob Padded(Blob request) {
  request.resize(256);
  return request;
}
Blob ReadFrame(uint16_t reg, uint8_t length) {
  return {0x7B, 0x02, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0x00, length};
}
Blob WriteFrame(uint16_t reg, const Blob& data) {
  Blob frame = {
      0x7A, 0x02, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), 0x00, static_cast<uint8_t>(data.size())};
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}
const Blob kStartRequest = WriteFrame(0xF05A, {0x00, 0x14});

std::size_t CountFrames(const Blob& request) {
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), Padded(request)));
}

// Where the module's sensors sit and what they answer, and what the check makes of it.
struct Module {
  const char* name;
  std::vector<winsim::SimImageSensor> sensors;
  int result;
  std::string product;
  std::string color;
};

class KORBProduct : public KORBModule, public testing::WithParamInterface<std::tuple<Route, Module>> {};

TEST_P(KORBProduct, NamesTheModuleByEitherRoute) {
  const auto& [route, row] = GetParam();
  Open(Eeprom(route), Processor(row.sensors));
  const Product product = Check();
  EXPECT_EQ(product.result, row.result);
  EXPECT_EQ(product.name, row.product);
  EXPECT_EQ(product.color, row.color);
  EXPECT_EQ(log_.Has("Unknown sensor chip"), row.result != 0);
  EXPECT_EQ(CountFrames(kStartRequest), route == Route::kByHand ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, KORBProduct,
    testing::Combine(
        testing::Values(Route::kBootData, Route::kByHand),
        testing::Values(Module{"At20", {Sensor(0x20)}, 0, "KORB-AR0234", "M"},
                        Module{"At6C", {Sensor(0x6C)}, 0, "KORB-AR0234", "M"},
                        Module{"At6E", {Sensor(0x6E)}, 0, "KORB-AR0234", "M"},
                        Module{"ChipZeroAt20ThenAt6C", {Sensor(0x20, 0), Sensor(0x6C)}, 0, "KORB-AR0234", "M"},
                        Module{"FirstOfTwo", {Sensor(0x20, 0x0153, 0x0412), Sensor(0x6E)}, 0, "KORB-AR1335", "C"},
                        Module{"UnlistedCustomer", {Sensor(0x6C, 0x0A56, 0x0777)}, 0, "KORB-AR0234", "C"},
                        Module{"UnknownChip", {Sensor(0x6C, 0x1234)}, -1, "untouched", "untouched"},
                        Module{"NoSensor", {}, -1, "untouched", "untouched"})),
    [](const auto& info) {
      const bool byHand = std::get<0>(info.param) == Route::kByHand;
      return std::string(byHand ? "ByHand_" : "BootData_") + std::get<1>(info.param).name;
    });

// A 20-read poll of the hand route, the register it reads, how often when it fails, and its line.
struct Poll {
  const char* name;
  void (*answerAfter)(winsim::SimAP1302& processor, uint32_t reads);
  Blob read;
  std::size_t readsWhenFailed;
  const char* line;
};

class KORBPoll : public KORBModule, public testing::WithParamInterface<std::tuple<Poll, uint32_t>> {};

TEST_P(KORBPoll, SucceedsOnItsTwentiethReadOnly) {
  const auto& [poll, lateReads] = GetParam();
  winsim::SimAP1302 processor = Processor({Sensor(0x20)});
  poll.answerAfter(processor, lateReads);
  Open(Eeprom(Route::kByHand), processor);
  const bool found = lateReads < 20;
  const Product product = Check();
  EXPECT_EQ(product.result, found ? 0 : -1);
  EXPECT_EQ(product.name, found ? "KORB-AR0234" : "untouched");
  EXPECT_EQ(log_.Has(poll.line), !found) << poll.line;
  if (!found) {
    EXPECT_EQ(CountFrames(poll.read), poll.readsWhenFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Polls, KORBPoll,
    testing::Combine(testing::Values(Poll{"IspFound", [](winsim::SimAP1302& p, uint32_t n) { p.startReads = n; },
                                          ReadFrame(0x0000, 2), 20, "Can not found the ISP!"},
                                     Poll{"IspError", [](winsim::SimAP1302& p, uint32_t n) { p.errorReads = n; },
                                          ReadFrame(0x0006, 2), 20, "Check ISP error fail, error = 0001"},
                                     // The stage's first read chose the route.
                                     Poll{"BootDataStage", [](winsim::SimAP1302& p, uint32_t n) { p.stageReads = n; },
                                          ReadFrame(0x6002, 2), 21, "Check ISP BOOTDATA STAGE fail, error = 0002"},
                                     // Every address's window read fails on its first GO, so no sensor is read.
                                     Poll{"WindowGo", [](winsim::SimAP1302& p, uint32_t n) { p.windowBusyReads = n; },
                                          ReadFrame(0xE000, 4), 60, "Check ISP ADV_SIPM_GO fail, error = 00000001"}),
                     testing::Values(19u, 20u)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_AnswersAfter" + std::to_string(std::get<1>(info.param));
    });

// A control word that reads back wrong fails the window read at that address; the check goes on with the next.
struct ControlWord {
  const char* name;
  uint32_t control;
  const char* line;
};

class KORBControlWord : public KORBModule, public testing::WithParamInterface<ControlWord> {};

TEST_P(KORBControlWord, WrongReadMovesToTheNextAddress) {
  winsim::SimAP1302 processor = Processor({Sensor(0x20, 0x0153, 0x0412), Sensor(0x6C)});
  processor.windowFaults = {{GetParam().control, 0x20}};
  Open(Eeprom(Route::kByHand), processor);
  const Product product = Check();
  EXPECT_EQ(product.result, 0);
  EXPECT_EQ(product.name, "KORB-AR0234");
  EXPECT_TRUE(log_.Has(GetParam().line)) << GetParam().line;
  EXPECT_TRUE(log_.Has("Check Sensor 1 ID 0x6c"));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, KORBControlWord,
    testing::Values(ControlWord{"First", 8, "Check ISP first ADV_SIPM_0_CTL fail, error = 00000080"},
                    ControlWord{"Second", 1, "Check ISP second ADV_SIPM_0_CTL fail, error = 00000081"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KORBModule, HandRouteSendsItsRequestsByteForByte) {
  Open(Eeprom(Route::kByHand), Processor({Sensor(0x20)}));
  ASSERT_EQ(Check().result, 0);
  const std::vector<Blob> expected = {
      ReadFrame(0x6002, 2),
      kStartRequest,
      ReadFrame(0x0000, 2),
      WriteFrame(0xF038, {0x00, 0x20, 0x00, 0x00}),
      WriteFrame(0xE008, {0x00, 0x00, 0x07, 0x8F}),
      WriteFrame(0xF038, {0x00, 0x2B, 0x00, 0x00}),
      WriteFrame(0xE020, {0x04, 0x40, 0x02, 0x01}),
      WriteFrame(0xF038, {0x00, 0x2A, 0x00, 0x00}),
      WriteFrame(0xE000, {0x00, 0x00, 0x04, 0x90}),
      WriteFrame(0xE004, {0x00, 0x00, 0x06, 0x9A}),
      WriteFrame(0xE000, {0x00, 0x00, 0x04, 0x9A}),
      WriteFrame(0xF038, {0x00, 0x29, 0x00, 0x00}),
      WriteFrame(0xE014, {0x00, 0x1E, 0x00, 0xEF}),
      WriteFrame(0xE028, {0x00, 0x1E, 0x00, 0xEF}),
      ReadFrame(0x0006, 2),
      ReadFrame(0x6002, 2),
      {0x7A, 0x02, 0xE0, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20},  // the window's first step
  };
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_GE(frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frames[i], Padded(expected[i])) << "frame " << i;
}

// A transfer that fails ends the check at once, inside the window read too, with no line of the check's own.
struct Strike {
  const char* name;
  std::function<bool(const I2cRequest&)> match;
  Blob last;  // the request struck, the last one sent
};

class KORBFailedTransfer : public KORBModule, public testing::WithParamInterface<Strike> {};

TEST_P(KORBFailedTransfer, EndsTheCheck) {
  Open(Eeprom(Route::kByHand), Processor({Sensor(0x20)}));
  testsupport::PlanI2cFaults("uca")->Add({GetParam().match, FaultSchedule::Once(), Fault::Stall()});
  const Product product = Check();
  EXPECT_EQ(product.result, -1);
  EXPECT_EQ(product.name, "untouched");
  EXPECT_EQ(testsupport::TunnelFrames("uca").back(), Padded(GetParam().last));
  for (const LogLine& line : log_.Lines()) {
    const bool own = line.text.find("ZkKORBFirmwareUpgrade::CheckProduct") != std::string::npos;
    EXPECT_FALSE(own && line.level >= ZK_LOG_LEVEL_WARN) << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, KORBFailedTransfer,
    testing::Values(
        Strike{"StartRequest", I2cRequest::ToRegister(kIsp, 0xF05A, 2), kStartRequest},
        Strike{"BringUpWrite", I2cRequest::ToRegister(kIsp, 0xE020, 2), WriteFrame(0xE020, {0x04, 0x40, 0x02, 0x01})},
        Strike{"WindowGoPoll",
               [](const I2cRequest& r) { return r.address == kIsp && r.Register(2) == 0xE000u && r.readLength == 4; },
               ReadFrame(0xE000, 4)},
        Strike{"WindowValue", I2cRequest::ToRegister(kIsp, 0xE010, 2), ReadFrame(0xE010, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// The camera's pre-step: a processor caught between boot stages is restarted through the module's reset line first,
// and then loads its boot data unless its stage sticks.
struct Stage {
  const char* name;
  Route eeprom;
  std::optional<uint16_t> caughtAt;
  bool sticks;
  bool pulse;
  bool byHand;
  int result;
};

class KORBBootStage : public KORBModule, public testing::WithParamInterface<Stage> {};

TEST_P(KORBBootStage, PulsesTheResetLineOnlyBetweenStages) {
  const Stage& row = GetParam();
  winsim::SimAP1302 processor = Processor({Sensor(0x20)});
  processor.bootStage = row.caughtAt;
  processor.bootStageSticks = row.sticks;
  Open(Eeprom(row.eeprom), processor);
  EXPECT_EQ(Check().result, row.result);
  std::vector<Blob> levels;
  for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) {
    if (request.selector == 9) levels.push_back(request.bytes);
  }
  const std::vector<Blob> pulse = {{0}, {1}};
  EXPECT_EQ(levels, row.pulse ? pulse : std::vector<Blob>{});
  EXPECT_EQ(CountFrames(kStartRequest), row.byHand ? 1u : 0u);
  EXPECT_EQ(log_.Has("Check ISP BOOTDATA STAGE fail, error = 0001"), row.result != 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, KORBBootStage,
                         testing::Values(Stage{"Waiting0000", Route::kByHand, std::nullopt, false, false, true, 0},
                                         Stage{"LoadedFFFF", Route::kBootData, std::nullopt, false, false, false, 0},
                                         Stage{"Caught0001", Route::kBootData, 0x0001, false, true, false, 0},
                                         Stage{"CaughtFFFE", Route::kBootData, 0xFFFE, false, true, false, 0},
                                         Stage{"Stuck0001", Route::kBootData, 0x0001, true, true, true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
