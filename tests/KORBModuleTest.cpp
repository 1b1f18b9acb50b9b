// The AP1302 modules' boot-data EEPROM upgrade through the exports against the simulated module: the pages and
// progress of images of several sizes, the version-3 header's fix-ups, refusals and failed steps, and power loss.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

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
  }
  void TearDown() override {
    if (camera_) ZkClose(camera_);
    camera_.reset();
    winsim::World::Get().Clear();
  }

  // The world's only camera, a UCA camera whose EEPROM holds `eeprom`, opened, its bridge's log cleared.
  void Open(const Blob& eeprom = Blob(kEepromSize, 0x5A)) {
    winsim::SimCamera camera = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {});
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
  ASSERT_EQ(Upgrade(Image(Version2Image(1))), 0);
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

TEST_F(KORBModule, EmptyProgressCallable) {
  Open();
  EXPECT_EQ(ZkUpgradeSensorFW(camera_, Image(Version2Image(300)), {}), 0);
}

struct Refusal {
  const char* name;
  std::size_t size;  // of the file; none for a missing file
  bool missing;
  const char* line;
};

class KORBRefusal : public KORBModule, public testing::WithParamInterface<Refusal> {};

TEST_P(KORBRefusal, TouchesNothing) {
  const Refusal& row = GetParam();
  Open();
  const std::string path = row.missing ? dir_ / "missing.bin" : Image(Version2Image(row.size));
  EXPECT_EQ(Upgrade(path), -2);
  EXPECT_TRUE(log_.Has(row.line)) << row.line;
  EXPECT_TRUE(testsupport::TunnelFrames("uca").empty());
  EXPECT_TRUE(progress_.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, KORBRefusal,
                         testing::Values(Refusal{"Missing", 0, true, "Failed to open firmware file"},
                                         Refusal{"Empty", 0, false, "Invalid firmware file size: 0"},
                                         Refusal{"Oversized", kEepromSize + 1, false,
                                                 "Invalid firmware file size: 131073"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A version-3 header all zero but its version, `fixChecksum` FF FF when asked, and 125 bytes long.
Blob Version3Image(bool fixUnset) {
  Blob image(125);
  image[0] = 3;
  if (fixUnset) image[101] = image[102] = 0xFF;
  return image;
}

TEST_F(KORBModule, Version3HeaderGetsItsChecksums) {
  Open();
  ASSERT_EQ(Upgrade(Image(Version3Image(false))), 0);
  const Blob header = winsim::PeekModule("uca", kEepromAddress, 0, 125);
  Blob expected = Version3Image(false);
  expected[101] = 3;  // the fixed checksum, least significant byte first
  expected[123] = 6;  // the total one
  EXPECT_EQ(header, expected);
  std::unique_ptr<ZkHeaderV3> read;
  ASSERT_EQ(ZkGetBootdataHeaderV3(camera_, read), 0);
  const uint16_t fixChecksum = read->fixChecksum;
  const uint16_t totalChecksum = read->totalChecksum;
  EXPECT_EQ(fixChecksum, 3);
  EXPECT_EQ(totalChecksum, 6);
}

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

// The camera's pre-step: a processor caught between boot stages is restarted through the module's reset line first.
struct Stage {
  uint16_t value;
  bool pulse;
};

class KORBBootStage : public KORBModule, public testing::WithParamInterface<Stage> {};

TEST_P(KORBBootStage, PulsesTheResetLineOnlyBetweenStages) {
  Open();
  const Blob stage = {static_cast<uint8_t>(GetParam().value >> 8), static_cast<uint8_t>(GetParam().value)};
  winsim::PokeModule("uca", testsupport::kImageProcessorAddress, 0x6002, stage);
  std::string productName, colorType;
  ZkCheckProduct(camera_, productName, colorType);
  std::vector<Blob> levels;
  for (const winsim::BridgeRequest& request : winsim::BridgeRequests("uca")) {
    if (request.selector == 9) levels.push_back(request.bytes);
  }
  const std::vector<Blob> pulse = {{0}, {1}};
  EXPECT_EQ(levels, GetParam().pulse ? pulse : std::vector<Blob>{});
}

INSTANTIATE_TEST_SUITE_P(Stages, KORBBootStage,
                         testing::Values(Stage{0x0000, false}, Stage{0x0001, true}, Stage{0xFFFE, true},
                                         Stage{0xFFFF, false}));

TEST_F(KORBModule, FailedTransferEndsTheCheck) {
  Open();
  testsupport::PlanI2cFaults("uca")->Add(
      {I2cRequest::To(testsupport::kImageProcessorAddress), FaultSchedule::Once(2), Fault::Stall()});
  std::string productName, colorType;
  EXPECT_EQ(ZkCheckProduct(camera_, productName, colorType), -1);
  EXPECT_EQ(testsupport::TunnelFrames("uca").size(), 2u);  // the stage's read, the start refused
  EXPECT_FALSE(log_.Has("Can not found the ISP!"));
}

}  // namespace
