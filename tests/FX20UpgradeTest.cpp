// The FX20 upgrade through its export against the simulated FX20 in programming mode: request traces and progress
// written from the device's requests, the open retries and their failures, each request failing, a cut at every
// request with the second run recovering, and a camera's bridge upgraded through its program mode.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/CombinedImageFile.h>
#include <winsim/Fx20Chip.h>
#include <winsim/HostFaults.h>
#include <winsim/UsbBus.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using winsim::Blob;
using winsim::BusRequest;

constexpr const char* kChip = "fx20";

Blob Counting(std::size_t size, uint8_t seed = 1) {
  Blob bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// Requests as the device received them, with their data.
BusRequest Out(uint8_t code, uint16_t value, uint16_t index, Blob bytes = {}) {
  return {code, false, value, index, static_cast<uint16_t>(bytes.size()), std::move(bytes), true};
}
BusRequest In(uint8_t code, uint16_t value, uint16_t index, Blob bytes) {
  return {code, true, value, index, static_cast<uint16_t>(bytes.size()), std::move(bytes), true};
}

Blob Slice(const Blob& bytes, std::size_t at, std::size_t count, std::size_t paddedTo = 0) {
  Blob slice(bytes.begin() + at, bytes.begin() + at + count);
  if (slice.size() < paddedTo) slice.resize(paddedTo, 0);
  return slice;
}

class FX20Upgrade : public testing::Test {
 protected:
  void SetUp() override {
    winsim::World::Get().Clear();
    winsim::ClearHostFaults();
  }
  void TearDown() override {
    winsim::ClearHostFaults();
    winsim::World::Get().Clear();
  }

  static winsim::SimFx20 Chip() { return winsim::Fx20Chip(kChip); }

  // A combined image of the parts given, written to a file.
  std::string ImageFile(std::optional<Blob> fpga, std::optional<Blob> fx20) {
    winsim::SimCombinedImage image;
    image.name = "SIM";
    if (fpga) image.fpga.emplace().data = *fpga;
    if (fx20) image.fx20.emplace().data = *fx20;
    const Blob bytes = winsim::CombinedImageBytes(image);
    return dir_.Write("image.img", std::string(bytes.begin(), bytes.end()));
  }

  int Upgrade(const std::string& path) {
    progress_.clear();
    return ZkUpgradeFX20FW(path, [this](int percent) { progress_.push_back(percent); });
  }

  // The lines of the upgrade that carry `text`.
  std::size_t Count(const std::string& text) const {
    std::size_t count = 0;
    for (const LogLine& line : log_.Lines()) count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  TempDir dir_;
  std::vector<int> progress_;
  LogCapture log_;
};

TEST_F(FX20Upgrade, FpgaPartOf100000Bytes) {
  winsim::AttachFx20(Chip());
  const Blob fpga = Counting(100000);
  ASSERT_EQ(Upgrade(ImageFile(fpga, std::nullopt)), 0);
  std::vector<BusRequest> expected = {Out(0xB4, 0, 0), In(0xB5, 1, 0, {0}), Out(0xB4, 0, 1), In(0xB5, 1, 1, {0})};
  for (uint16_t block = 0; block < 49; ++block) {
    const std::size_t at = block * 2048u;
    const Blob data = Slice(fpga, at, std::min<std::size_t>(2048, fpga.size() - at), 2048);
    expected.push_back(Out(0xB2, 0, block, data));
    expected.push_back(In(0xB3, 0, block, data));
  }
  EXPECT_EQ(winsim::BusRequests(kChip), expected);
  EXPECT_EQ(progress_, (std::vector<int>{1, 11, 21, 31, 41, 50, 100}));
  EXPECT_EQ(winsim::Fx20FpgaFlash(kChip, 0, fpga.size()), fpga);
  EXPECT_EQ(winsim::Fx20FpgaFlash(kChip, 100000, 352), Blob(352, 0));
}

TEST_F(FX20Upgrade, Fx20PartOf1000BytesAlone) {
  winsim::AttachFx20(Chip());
  const Blob firmware = Counting(1000);
  ASSERT_EQ(Upgrade(ImageFile(std::nullopt, firmware)), 0);
  EXPECT_EQ(winsim::BusRequests(kChip),
            (std::vector<BusRequest>{Out(0xA0, 0x8000, 0x1000, Slice(firmware, 0, 512)),
                                     Out(0xA0, 0x8200, 0x1000, Slice(firmware, 512, 488)), Out(0xE0, 0, 0)}));
  EXPECT_EQ(progress_, (std::vector<int>{51, 100, 100}));
  EXPECT_EQ(winsim::Fx20Ram(kChip, 0x10008000, 1000), firmware);
  EXPECT_EQ(Count("[ZkFX20] Device opened successfully via GUID enumeration"), 1u);
  EXPECT_EQ(Count("[ZkFX20] Firmware upgrade completed successfully"), 1u);
}

// Both parts: the FPGA fills the first half; the FX20 block at offset 32768 goes to 0x10010000.
TEST_F(FX20Upgrade, BothPartsShareTheProgress) {
  winsim::AttachFx20(Chip());
  const Blob fpga = Counting(3000), firmware = Counting(33000, 7);
  ASSERT_EQ(Upgrade(ImageFile(fpga, firmware)), 0);
  const std::vector<BusRequest> requests = winsim::BusRequests(kChip);
  ASSERT_EQ(requests.size(), 2u + 4u + 65u + 1u);
  EXPECT_EQ(requests[6 + 64], Out(0xA0, 0x0000, 0x1001, Slice(firmware, 32768, 232)));
  EXPECT_EQ(progress_, (std::vector<int>{34, 50, 50, 58, 66, 74, 81, 89, 97, 100, 100}));
  EXPECT_EQ(winsim::Fx20Ram(kChip, 0x10008000, firmware.size()), firmware);
}

TEST_F(FX20Upgrade, PartlessImageStillNeedsTheDevice) {
  winsim::AttachFx20(Chip());
  ASSERT_EQ(Upgrade(ImageFile(std::nullopt, std::nullopt)), 0);
  EXPECT_TRUE(winsim::BusRequests(kChip).empty());
  EXPECT_EQ(progress_, (std::vector<int>{100}));
  winsim::World::Get().Clear();
  EXPECT_EQ(Upgrade(ImageFile(std::nullopt, std::nullopt)), -1);
}

TEST_F(FX20Upgrade, NoDeviceAfterTenAttempts) {
  EXPECT_EQ(Upgrade(ImageFile(std::nullopt, Counting(600))), -1);
  EXPECT_EQ(Count("[ZkFX20] Device not found, retrying... ("), 9u);
  EXPECT_EQ(Count("[ZkFX20] Device not found, retrying... (9/10)"), 1u);
  EXPECT_EQ(Count("] [ZkFX20] Device not found or cannot open"), 10u);
  EXPECT_TRUE(log_.Has("[ZkFX20] Failed to open device after 10 attempts: Device not found or cannot open"));
  EXPECT_TRUE(progress_.empty());
}

// Held by another program: no attempt falls back to the USB enumeration.
TEST_F(FX20Upgrade, InUseEveryAttempt) {
  winsim::SimFx20 chip = Chip();
  chip.identity.inUse = true;
  winsim::AttachFx20(chip);
  EXPECT_EQ(Upgrade(ImageFile(std::nullopt, Counting(600))), -1);
  EXPECT_EQ(Count("] [ZkFX20] Device found but is in use by another application"), 10u);
  EXPECT_TRUE(
      log_.Has("[ZkFX20] Failed to open device after 10 attempts: Device found but is in use by another "
               "application"));
}

// Without its own interface class the device is reached through the USB enumerator's device instance.
TEST_F(FX20Upgrade, UsbEnumerationFallback) {
  winsim::SimFx20 chip = Chip();
  chip.identity.interfaceClasses = {};
  winsim::AttachFx20(chip);
  ASSERT_EQ(Upgrade(ImageFile(std::nullopt, Counting(600))), 0);
  EXPECT_EQ(Count("[ZkFX20] Device opened successfully via USB enumeration"), 1u);
  EXPECT_EQ(winsim::BusRequests(kChip).size(), 3u);
}

TEST_F(FX20Upgrade, WinUsbThatCannotInitialiseIsNotOpened) {
  winsim::AttachFx20(Chip());
  winsim::InjectHostFault({winsim::HostCall::kWinUsbInitialize, ERROR_GEN_FAILURE});
  EXPECT_EQ(Upgrade(ImageFile(std::nullopt, Counting(600))), -1);
  EXPECT_TRUE(log_.Has("[ZkFX20] Failed to open device after 10 attempts: Device not found or cannot open"));
  EXPECT_TRUE(winsim::BusRequests(kChip).empty());
}

// One request refused by the device; the error names it and the upgrade stops there.
struct RequestFailure {
  const char* name;
  uint8_t requestType;
  uint8_t request;
  uint16_t index;
  int result;
  std::string error;  // "" for none
};

class FX20RequestFailure : public FX20Upgrade, public testing::WithParamInterface<RequestFailure> {};

TEST_P(FX20RequestFailure, EndsTheUpgradeWithItsText) {
  const RequestFailure& row = GetParam();
  winsim::SimFx20 chip = Chip();
  chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  chip.identity.usbFaults->Add({winsim::UsbRequest::Control(row.requestType, row.request, std::nullopt, row.index),
                                winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  winsim::AttachFx20(chip);
  EXPECT_EQ(Upgrade(ImageFile(Counting(70000), Counting(600))), row.result);
  if (!row.error.empty()) {
    EXPECT_TRUE(log_.Has("] [ZkFX20] " + row.error));
    EXPECT_EQ(Count("[ZkFX20] " + row.error), 1u);  // logged once, by the device
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FX20RequestFailure,
    testing::Values(RequestFailure{"Erase", 0x40, 0xB4, 1, -1, "FPGA sector erase (B4) failed at sector 1"},
                    RequestFailure{"EraseStatus", 0xC0, 0xB5, 0, -1,
                                   "FPGA sector erase status (B5) failed at sector 0"},
                    RequestFailure{"Block", 0x40, 0xB2, 3, -1, "FPGA transfer (B2) failed at offset 6144"},
                    RequestFailure{"BlockStatus", 0xC0, 0xB3, 0, -1, "FPGA status (B3) failed after offset 0"},
                    RequestFailure{"Firmware", 0x40, 0xA0, 0x1000, -1, "FX20 transfer failed"},
                    RequestFailure{"Start", 0x40, 0xE0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FX20Upgrade, ImagesRefusedBeforeAnyDeviceAccess) {
  winsim::AttachFx20(Chip());
  winsim::SimCombinedImage broken;
  broken.fx20.emplace().data = Counting(600);
  broken.changes = {{100, 0}};
  const Blob bytes = winsim::CombinedImageBytes(broken);
  EXPECT_EQ(Upgrade(dir_.Write("broken.img", std::string(bytes.begin(), bytes.end()))), -1);
  EXPECT_TRUE(log_.Has("[ZkFX20] Failed to load combined image: Image CRC mismatch"));
  EXPECT_EQ(Upgrade(ImageFile(std::nullopt, Counting(100))), -1);
  EXPECT_TRUE(log_.Has("[ZkFX20] Firmware validation failed"));
  EXPECT_EQ(Upgrade(dir_.Write("hex.img", ":10010000214601360121470136007EFE09D2190140\n")), -1);
  EXPECT_TRUE(log_.Has("[ZkFX20] Failed to load combined image: Image file format invalid"));
  EXPECT_TRUE(winsim::BusRequests(kChip).empty());
}

// An FPGA part of 65537 blocks, one more than the transfer's 16-bit block number reaches, with every CRC right: refused
// before any device request. The file is written once and sparse: its data are zeros, whose CRCs are pinned here
// (computing them takes seconds under the sanitizers).
TEST_F(FX20Upgrade, FpgaPartAboveItsBlockNumbersIsRefusedBeforeAnyDeviceAccess) {
  winsim::AttachFx20(Chip());
  constexpr uint32_t kLength = 65537u * 2048;
  constexpr uint32_t kZerosCrc = 0x5FA3B574;  // CombinedImageCrc of the kLength zero bytes
  constexpr uint32_t kFileCrc = 0x26840FA8;   // and of every byte of the file before its trailer
  Blob heads(64 + 32);                        // the file's header and the section's
  const auto put = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) heads[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, 0x46583230);
  heads[6] = 0x01;  // an FPGA section alone
  put(12, 64);
  put(28, winsim::CombinedImageCrc(std::span(heads).first(28)));
  put(64 + 4, kLength);
  put(64 + 8, kZerosCrc);
  const std::string path = dir_ / "large.img";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(heads.data()), heads.size());
  std::filesystem::resize_file(path, heads.size() + kLength);
  const Blob trailer = {static_cast<uint8_t>(kFileCrc), static_cast<uint8_t>(kFileCrc >> 8),
                        static_cast<uint8_t>(kFileCrc >> 16), static_cast<uint8_t>(kFileCrc >> 24)};
  std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(trailer.data()), 4);
  EXPECT_EQ(Upgrade(path), -1);
  EXPECT_TRUE(log_.Has("[ZkFX20] Firmware validation failed"));
  EXPECT_TRUE(winsim::BusRequests(kChip).empty());
}

// The device leaves the bus at each request in turn: the upgrade succeeds only when everything was written, and a
// second run after the device comes back always does.
TEST_F(FX20Upgrade, CutAtEveryRequestThenRecovered) {
  const Blob fpga = Counting(3000), firmware = Counting(600, 9);
  const std::string path = ImageFile(fpga, firmware);
  constexpr uint32_t kRequests = 2 + 4 + 2 + 1;
  for (uint32_t cut = 0; cut < kRequests; ++cut) {
    winsim::SimFx20 chip = Chip();
    chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
    chip.identity.usbFaults->Add({{}, winsim::FaultSchedule::Once(cut), winsim::Fault::Unplug()});
    winsim::AttachFx20(chip);
    const bool last = cut == kRequests - 1;  // the start request: its answer does not matter
    EXPECT_EQ(Upgrade(path), last ? 0 : -1) << cut;
    winsim::ReplugFx20(kChip);
    EXPECT_EQ(Upgrade(path), 0) << cut;
    EXPECT_EQ(winsim::Fx20FpgaFlash(kChip, 0, fpga.size()), fpga) << cut;
    EXPECT_EQ(winsim::Fx20Ram(kChip, 0x10008000, firmware.size()), firmware) << cut;
  }
}

// An FX20 camera's bridge goes to programming mode, takes new firmware and comes back with its version.
TEST_F(FX20Upgrade, CameraThroughProgramModeComesBackUpgraded) {
  setenv("ZELKORSDK_CONFIG_PATH", dir_.Path().c_str(), 1);
  dir_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
  winsim::World::Get().Attach(
      testsupport::UcaModuleCamera("fx20cam", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3()), 0x9708));
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  ASSERT_EQ(ZkGotoUSBProgramMode(camera), 0);
  ZkClose(camera);
  camera.reset();
  ASSERT_EQ(Upgrade(ImageFile(Counting(5000), winsim::Fx20CameraFirmware({25, 1, 2, 0}))), 0);
  camera = ZkInitialCameraDevice(0);
  ASSERT_TRUE(camera);
  ASSERT_EQ(ZkOpen(camera), 0);
  std::string version;
  ASSERT_EQ(ZkGetUSBFirmwareVersion(camera, version), 0);
  EXPECT_EQ(version, "25.01.02.00");
  ZkClose(camera);
}

}  // namespace
