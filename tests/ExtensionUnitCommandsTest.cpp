// The module cameras' extension-unit commands against the simulated bridge: firmware version and tunnel frame size,
// the tunnel frames, boot-data headers, program mode and resets, failures and their lines.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/RequestGate.h>
#include <winsim/World.h>

#include "families/ZkUCACamera.h"
#include "families/ZkUCBCamera.h"
#include "support/ConcurrentReads.h"
#include "support/TwoHandles.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using testsupport::kEepromAddress;
using testsupport::kMcuAddress;
using testsupport::TunnelFrames;
using winsim::Blob;
using winsim::BridgeRequest;
using winsim::World;

// In the FirmwareVersion cases, bridge versions up to 23.11 get 512-byte frames and versions from
// 23.12 up get 256-byte frames.
constexpr std::array<uint8_t, 4> kLargeFrameBridge = {23, 1, 0, 0};  // 512-byte tunnel frames
constexpr std::array<uint8_t, 4> kSmallFrameBridge = {24, 7, 3, 0};  // 256-byte tunnel frames

// `prefix` followed by zeros up to `size` bytes.
Blob Frame(Blob prefix, std::size_t size) {
  // resize pads with zeros, and it would also cut a prefix that is longer than size.
  prefix.resize(size, 0);
  return prefix;
}

class ModuleCamera : public testing::Test {
 protected:
  void SetUp() override {
    // The variable points at the fixture's own folder, so only the configuration written below is
    // found.
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    // Product names are listed under the UCA and UCB sections; the tests cast the opened cameras
    // to ZkUCACamera and ZkUCBCamera.
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    // Clearing at both ends keeps a device attached by one test from being found by the next.
    World::Get().Clear();
  }
  void TearDown() override { World::Get().Clear(); }

  // `camera` attached alone and opened through the exports, its bridge's log cleared.
  static std::shared_ptr<ZkCamera> Open(const winsim::SimCamera& camera) {
    // After the clear in SetUp this is the only device, so index 0 is this camera.
    World::Get().Attach(camera);
    std::shared_ptr<ZkCamera> opened = ZkInitialCameraDevice(0);
    EXPECT_EQ(ZkOpen(opened), 0);
    // Open makes its own requests, such as the version read; clearing them makes later counts hold
    // only the test's own requests.
    winsim::ClearBridgeRequests(camera.id);
    return opened;
  }

  // By default a UCA camera has a small-frame bridge and a version 3 header.
  static std::shared_ptr<ZkCamera> OpenUca(std::array<uint8_t, 4> bridge = kSmallFrameBridge,
                                           const winsim::SimBootHeader& header = testsupport::HeaderV3()) {
    return Open(testsupport::UcaModuleCamera("uca", bridge, winsim::BootHeaderBytes(header)));
  }

  // A UCB camera defaults to a version 2 header on the same bridge.
  static std::shared_ptr<ZkCamera> OpenUcb(std::array<uint8_t, 4> bridge = kSmallFrameBridge,
                                           const winsim::SimBootHeader& header = testsupport::HeaderV2()) {
    return Open(testsupport::UcbModuleCamera("ucb", bridge, winsim::BootHeaderBytes(header)));
  }

  // The operations no export reaches yet.
  static std::shared_ptr<ZkZelkorUVCCamera> Module(const std::shared_ptr<ZkCamera>& camera) {
    // dynamic_pointer_cast yields null for any other type; callers dereference the result, so they
    // must pass a module camera.
    return std::dynamic_pointer_cast<ZkZelkorUVCCamera>(camera);
  }

  TempDir config_;
};

// The version text, and the tunnel frame size it selects: the bridge refuses a frame of another length.
struct VersionCase {
  const char* name;
  std::array<uint8_t, 4> bridge;
  std::string text;
  std::size_t frameSize;
};

class FirmwareVersion : public ModuleCamera, public testing::WithParamInterface<VersionCase> {};

TEST_P(FirmwareVersion, GivesTheTextAndTheTunnelFrameSize) {
  const std::shared_ptr<ZkCamera> camera = OpenUca(GetParam().bridge);
  // A value that is not a version shows that success overwrites the text.
  std::string version = "old";
  ASSERT_EQ(ZkGetUSBFirmwareVersion(camera, version), 0);
  EXPECT_EQ(version, GetParam().text);
  const std::vector<BridgeRequest> requests = winsim::BridgeRequests("uca");
  ASSERT_EQ(requests.size(), 1u);
  // The single request returns the four version bytes unchanged.
  EXPECT_EQ(requests[0], (BridgeRequest{1, 0x81, 4, Blob(GetParam().bridge.begin(), GetParam().bridge.end()), true}));

  // The header read sends one tunnel frame, whose length shows the frame size the version chose.
  EXPECT_EQ(ZkGetHeaderVersion(camera), 3);
  const std::vector<Blob> frames = TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), GetParam().frameSize);
}

// 23.11 and 23.12 share a first part but differ in frame size, so the second part takes part in
// the choice. A part above 99 keeps all three digits, while smaller parts are padded to two.
INSTANTIATE_TEST_SUITE_P(Bridges, FirmwareVersion,
                         testing::Values(VersionCase{"Recent", {24, 7, 3, 0}, "24.07.03.00", 256},
                                         VersionCase{"ThreeDigits", {100, 0, 12, 9}, "100.00.12.09", 256},
                                         VersionCase{"OldFirstPart", {23, 11, 0, 0}, "23.11.00.00", 512},
                                         VersionCase{"OldWithRecentSecondPart", {23, 12, 0, 5}, "23.12.00.05", 256},
                                         VersionCase{"Oldest", {1, 0, 0, 0}, "01.00.00.00", 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening reads the bridge's version once; the flip read of the module answers from its family's slot.
TEST_F(ModuleCamera, OpenReadsTheBridgeVersion) {
  // No header bytes are given, since only the requests of the open are checked.
  World::Get().Attach(testsupport::UcaModuleCamera("uca", kSmallFrameBridge, {}));
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  // Any extra request at open, or a change in their order, would break this exact list.
  EXPECT_EQ(winsim::BridgeRequests("uca"), (std::vector<BridgeRequest>{{1, 0x81, 4, {24, 7, 3, 0}, true},
                                                                       {5, 0x01, 5, {1, 0x10, 0x0C, 0, 0}, true},
                                                                       {5, 0x81, 5, {1, 0x10, 0x0C, 0, 0}, true}}));
  EXPECT_EQ(ZkClose(camera), 0);
}

// A first byte of 0 means the bridge has no version: the text stays and the frames stay 512 bytes long.
TEST_F(ModuleCamera, BridgeWithoutVersionFailsAndKeepsLargeFrames) {
  LogCapture log;
  // The bridge answers with a first byte of 0.
  const std::shared_ptr<ZkCamera> camera = OpenUca({0, 1, 2, 3});
  EXPECT_TRUE(log.Has("] UVC: Get Firmware Version Fail")) << "at open";
  std::string version = "old";
  EXPECT_EQ(ZkGetUSBFirmwareVersion(camera, version), -1);
  EXPECT_EQ(version, "old");
  EXPECT_EQ(ZkGetHeaderVersion(camera), 3);
  ASSERT_EQ(TunnelFrames("uca").size(), 1u);
  // A failed version read leaves the frame size at 512 bytes, although the default bridge would
  // choose 256.
  EXPECT_EQ(TunnelFrames("uca")[0].size(), 512u);
}

// One tunnel transfer through the camera, the frame the bridge receives and what the caller gets.
struct TunnelCase {
  const char* name;
  std::array<uint8_t, 4> bridge;
  bool read;
  uint8_t address;
  uint8_t regWidth;
  uint32_t reg;
  Blob data;  // a write: the bytes written; a read: the bytes expected
  Blob framePrefix;
  // The full length of the frame; after framePrefix, the bytes must be zero up to this length.
  std::size_t frameSize;
};

// A bus of 2-byte register devices at 0x48 and 1-byte ones at 0x50.
winsim::SimCamera TunnelCamera(std::array<uint8_t, 4> bridge) {
  winsim::SimCamera camera = testsupport::UcbModuleCamera("ucb", bridge, {});
  // The whole device list is replaced, so this bus holds only these two devices. The one at 0x50
  // has data at register 0x00 and at 0x34.
  camera.extensionUnit->i2cDevices = {testsupport::RegisterSpace(kMcuAddress, {{0x3100, {0xAB, 0xCD}}}),
                                      {.address = 0x50,
                                       .registerWidth = 1,
                                       .size = std::nullopt,
                                       .contents = {{0x00, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x34, {0x5A}}}}};
  return camera;
}

class Tunnel : public ModuleCamera, public testing::WithParamInterface<TunnelCase> {};

TEST_P(Tunnel, SendsTheFrameByteForByte) {
  const TunnelCase& c = GetParam();
  const auto camera = Module(Open(TunnelCamera(c.bridge)));
  // A read starts from 0xEE bytes, so a match at the end proves every byte was written; a write
  // sends the expected bytes themselves.
  Blob data = c.read ? Blob(c.data.size(), 0xEE) : c.data;
  const int result = c.read ? camera->GenericI2CRead(c.address, c.regWidth, c.reg, data.size(), data.data())
                            : camera->GenericI2CWrite(c.address, c.regWidth, c.reg, data.size(), data.data());
  ASSERT_EQ(result, 0);
  EXPECT_EQ(data, c.data);
  const std::vector<BridgeRequest> requests = winsim::BridgeRequests("ucb");
  // A read takes two requests, the frame and then its reply, and a write takes one.
  ASSERT_EQ(requests.size(), c.read ? 2u : 1u);
  // Comparing against the zero-padded prefix also checks every byte beyond the payload.
  EXPECT_EQ(requests[0].bytes, Frame(c.framePrefix, c.frameSize));
  if (c.read) {
    EXPECT_EQ(requests[1].request, 0x81);
  } else if (c.regWidth > 0) {  // without a register address, the device takes the first byte as one
    // Only the register's low 16 bits select the stored bytes, as in the frames.
    EXPECT_EQ(winsim::PeekModule("ucb", c.address, c.reg & 0xFFFF, c.data.size()), c.data);
  }
}

// A 2-byte register goes high byte first and keeps only its low 16 bits, so both 0x3100 and
// 0x76543100 give 0x31, 0x00. A 1-byte register sends only its low byte: 0x1234 gives 0x34, where
// 0x5A is stored. The length follows as two bytes, high first (3 gives 0x00, 0x03), then any
// written data.
INSTANTIATE_TEST_SUITE_P(
    Frames, Tunnel,
    testing::Values(
        TunnelCase{"ReadWidth2",
                   kLargeFrameBridge,
                   true,
                   0x48,
                   2,
                   0x3100,
                   {0xAB, 0xCD},
                   {0x91, 0x02, 0x31, 0x00, 0x00, 0x02},
                   512},
        TunnelCase{"ReadWidth2LowBitsOfTheRegister",
                   kSmallFrameBridge,
                   true,
                   0x48,
                   2,
                   0x76543100,
                   {0xAB, 0xCD},
                   {0x91, 0x02, 0x31, 0x00, 0x00, 0x02},
                   256},
        TunnelCase{"ReadWidth1", kLargeFrameBridge, true, 0x50, 1, 0x1234, {0x5A}, {0xA1, 0x01, 0x34, 0x00, 0x01}, 512},
        TunnelCase{"ReadWidth0",
                   kLargeFrameBridge,
                   true,
                   0x50,
                   0,
                   0,
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   {0xA1, 0x00, 0x00, 0x00, 0x08},
                   512},
        TunnelCase{"WriteWidth2",
                   kLargeFrameBridge,
                   false,
                   0x48,
                   2,
                   0x3108,
                   {0x12, 0x34},
                   {0x90, 0x02, 0x31, 0x08, 0x00, 0x02, 0x12, 0x34},
                   512},
        TunnelCase{"WriteWidth1",
                   kSmallFrameBridge,
                   false,
                   0x50,
                   1,
                   0x40,
                   {0x77, 0x66, 0x55},
                   {0xA0, 0x01, 0x40, 0x00, 0x03, 0x77, 0x66, 0x55},
                   256},
        TunnelCase{"WriteWidth0",
                   kSmallFrameBridge,
                   false,
                   0x50,
                   0,
                   0,
                   {0x20, 0x99},
                   {0xA0, 0x00, 0x00, 0x02, 0x20, 0x99},
                   256}),
    [](const auto& info) { return std::string(info.param.name); });

// The room of a frame: the register address and the data; anything longer is refused without a request.
struct LimitCase {
  const char* name;
  std::array<uint8_t, 4> bridge;
  uint8_t regWidth;
  uint16_t length;
  bool accepted;
};

class TunnelLimit : public ModuleCamera, public testing::WithParamInterface<LimitCase> {};

// With a 2-byte register, six bytes come before the data in a frame: 512 - 6 = 506 fits and 507
// does not, while 256 - 6 = 250.
TEST_P(TunnelLimit, RefusesWhatDoesNotFitSilently) {
  const LimitCase& c = GetParam();
  const auto camera = Module(Open(TunnelCamera(c.bridge)));
  // The data are zeros; only their length matters here.
  Blob data(c.length);
  LogCapture log;
  const int expected = c.accepted ? 0 : -1;
  EXPECT_EQ(camera->GenericI2CRead(kMcuAddress, c.regWidth, 0, c.length, data.data()), expected);
  EXPECT_EQ(camera->GenericI2CWrite(kMcuAddress, c.regWidth, 0, c.length, data.data()), expected);
  // An accepted length costs three requests: two for the read and one for the write. A refused one
  // sends none.
  EXPECT_EQ(winsim::BridgeRequests("ucb").size(), c.accepted ? 3u : 0u);
  // A refusal logs no line at all.
  EXPECT_TRUE(log.Lines().empty());
}

// A register width of 3 is refused even for one byte.
INSTANTIATE_TEST_SUITE_P(Lengths, TunnelLimit,
                         testing::Values(LimitCase{"Large506", kLargeFrameBridge, 2, 506, true},
                                         LimitCase{"Large507", kLargeFrameBridge, 2, 507, false},
                                         LimitCase{"Small250", kSmallFrameBridge, 2, 250, true},
                                         LimitCase{"Small251", kSmallFrameBridge, 2, 251, false},
                                         LimitCase{"Width3", kLargeFrameBridge, 3, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null buffer is refused before any request goes out.
TEST_F(ModuleCamera, TunnelRefusesANullBuffer) {
  const auto camera = Module(OpenUcb());
  EXPECT_EQ(camera->GenericI2CRead(kMcuAddress, 2, 0, 2, nullptr), -1);
  EXPECT_EQ(camera->GenericI2CWrite(kMcuAddress, 2, 0, 2, nullptr), -1);
  EXPECT_TRUE(winsim::BridgeRequests("ucb").empty());
}

// An address beyond seven bits, whose low seven bits name a device of the module: refused by the exports with a line
// and no request, the device untouched.
struct WideAddressCase {
  const char* name;
  bool uca;
  uint8_t address;
  const char* hex;
  uint8_t device;  // the address's low seven bits
};

class WideAddress : public ModuleCamera, public testing::WithParamInterface<WideAddressCase> {};

TEST_P(WideAddress, IsRefusedWithALineAndNoRequest) {
  const WideAddressCase& c = GetParam();
  const std::shared_ptr<ZkCamera> camera = c.uca ? OpenUca() : OpenUcb();
  const std::string id = c.uca ? "uca" : "ucb";
  // The target device's bytes are saved before the calls, so the check at the end can prove
  // nothing reached it.
  const Blob stored = winsim::PeekModule(id, c.device, 0, 2);
  LogCapture log;
  uint8_t written[2] = {0x12, 0x34};
  EXPECT_EQ(ZkGenericI2CWrite(camera, c.address, 2, 0, 2, written), -1);
  Blob read = {0xEE, 0xEE};
  EXPECT_EQ(ZkGenericI2CRead(camera, c.address, 2, 0, 2, read.data()), -1);
  // The read buffer keeps its 0xEE bytes.
  EXPECT_EQ(read, (Blob{0xEE, 0xEE}));
  EXPECT_TRUE(winsim::BridgeRequests(id).empty());
  // Masking the address instead of refusing it would send the write to this device, for example
  // 0xBD & 0x7F = 0x3D.
  EXPECT_EQ(winsim::PeekModule(id, c.device, 0, 2), stored);
  const std::vector<LogLine> lines = log.Lines();
  // One line for the write and one for the read, each naming the address in uppercase hex.
  ASSERT_EQ(lines.size(), 2u);
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.level, ZK_LOG_LEVEL_ERROR);
    EXPECT_TRUE(LogCapture::EndsWith(line.text, std::string("] UVC: I2C address ") + c.hex + " is not a 7-bit address"))
        << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, WideAddress,
                         testing::Values(WideAddressCase{"EepromBehind0xD4", true, 0xD4, "0xD4", kEepromAddress},
                                         WideAddressCase{"ImageProcessorBehind0xBD", true, 0xBD, "0xBD", 0x3D},
                                         WideAddressCase{"MicrocontrollerBehind0xC8", false, 0xC8, "0xC8",
                                                         kMcuAddress}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device absent from the bus does not acknowledge: the read leaves the buffer as it was.
TEST_F(ModuleCamera, TransfersToAnAbsentDeviceFailWithTheirLines) {
  // Nothing on the bus answers at 0x77.
  const auto camera = Module(OpenUcb());
  Blob data = {0xEE, 0xEE};
  LogCapture log;
  EXPECT_EQ(camera->GenericI2CRead(0x77, 2, 0, 2, data.data()), -1);
  EXPECT_EQ(data, (Blob{0xEE, 0xEE}));
  EXPECT_EQ(camera->GenericI2CWrite(0x77, 2, 0, 2, data.data()), -1);
  const std::vector<LogLine> lines = log.Lines();
  // The read logs its line first, then the write.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "] UVC: Generic I2C Read Fail"));
  EXPECT_TRUE(LogCapture::EndsWith(lines[1].text, "] UVC: Generic I2C Write Fail"));
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
}

// The header is read whole by one tunnel read from the family's boot-data store.
TEST_F(ModuleCamera, UcaReadsTheV3HeaderWholeFromItsEeprom) {
  const std::shared_ptr<ZkCamera> camera = OpenUca();
  const Blob stored = winsim::BootHeaderBytes(testsupport::HeaderV3());
  std::unique_ptr<ZkHeaderV3> header;
  ASSERT_EQ(ZkGetBootdataHeaderV3(camera, header), 0);
  ASSERT_NE(header, nullptr);
  // The record's first 125 bytes must equal the stored header byte for byte.
  EXPECT_EQ(Blob(reinterpret_cast<uint8_t*>(header.get()), reinterpret_cast<uint8_t*>(header.get()) + 125), stored);
  EXPECT_EQ(uint16_t{header->contentOffset}, 0x0080);  // copied: packed fields bind no reference
  EXPECT_EQ(uint32_t{header->contentLen}, 0x00012345u);
  EXPECT_EQ(header->sensorFuseId[0], 0x01);
  EXPECT_EQ(header->sensorFuseId[1], 0x02);
  // The checksum is the last two of the 125 bytes, low byte first.
  EXPECT_EQ(uint16_t{header->totalChecksum}, stored[123] | stored[124] << 8);
  const std::vector<Blob> frames = TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 1u);
  // One tunnel read of 125 bytes from register 0x0000, in a 256-byte frame because the default
  // bridge is used.
  EXPECT_EQ(frames[0], Frame({0xA9, 0x02, 0x00, 0x00, 0x00, 125}, 256));
}

TEST_F(ModuleCamera, UcbReadsTheV2HeaderWholeFromItsMicrocontroller) {
  const std::shared_ptr<ZkCamera> camera = OpenUcb();
  // 0xEE bytes make any byte the read leaves unwritten visible in the comparison below.
  auto header = std::make_unique<ZkHeaderV2>();
  std::memset(header.get(), 0xEE, sizeof(ZkHeaderV2));
  const ZkHeaderV2* held = header.get();
  ASSERT_EQ(ZkGetBootdataHeaderV2(camera, header), 0);
  // The held pointer must be unchanged, so the record is overwritten in place.
  EXPECT_EQ(header.get(), held) << "a record already held is overwritten in place";
  EXPECT_EQ(Blob(reinterpret_cast<uint8_t*>(header.get()), reinterpret_cast<uint8_t*>(header.get()) + 144),
            winsim::BootHeaderBytes(testsupport::HeaderV2()));
  // The name is read up to its first zero byte.
  EXPECT_EQ(std::string(header->productName), "KORB-SIM0");
  EXPECT_EQ(uint32_t{header->contentChecksum}, 0x12345678u);
  EXPECT_EQ(uint16_t{header->pllBootdataLen}, 0x0140);
  const std::vector<Blob> frames = TunnelFrames("ucb");
  ASSERT_EQ(frames.size(), 1u);
  // The version 2 header is read from register 0x4000 of the microcontroller, all 144 bytes in one
  // frame.
  EXPECT_EQ(frames[0], Frame({0x91, 0x02, 0x40, 0x00, 0x00, 144}, 256));
}

TEST_F(ModuleCamera, FailedHeaderReadLeavesANewRecordZeroFilled) {
  const std::shared_ptr<ZkCamera> camera = OpenUca();
  // Every request to the boot-data store stalls from now on.
  testsupport::PlanI2cFaults("uca")->Add(
      {winsim::I2cRequest::To(kEepromAddress), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  LogCapture log;
  // Starts empty, to show that a record is created even when the read fails.
  std::unique_ptr<ZkHeaderV3> header;
  EXPECT_EQ(ZkGetBootdataHeaderV3(camera, header), -1);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Blob(reinterpret_cast<uint8_t*>(header.get()), reinterpret_cast<uint8_t*>(header.get()) + 125),
            Blob(125, 0));
  // The header version reads the same store, so it fails too.
  EXPECT_EQ(ZkGetHeaderVersion(camera), -1);
  // One line for each failed call.
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_TRUE(log.Has("] UVC: Generic I2C Read Fail"));
}

TEST_F(ModuleCamera, HeaderVersionIsTheFirstByteOfTheHeader) {
  const std::shared_ptr<ZkCamera> uca = OpenUca();
  EXPECT_EQ(ZkGetHeaderVersion(uca), 3);
  const uint8_t unwritten[] = {0xFF};
  // 0xFF is written over the header's first byte.
  winsim::PokeModule("uca", kEepromAddress, 0, unwritten);
  EXPECT_EQ(ZkGetHeaderVersion(uca), 255);
  // After the clear a fresh UCB camera is attached alone, so OpenUcb finds it at index 0.
  World::Get().Clear();
  EXPECT_EQ(ZkGetHeaderVersion(OpenUcb()), 2);
  // On UCB the header version is a one-byte read from register 0x4000.
  EXPECT_EQ(TunnelFrames("ucb").at(0), Frame({0x91, 0x02, 0x40, 0x00, 0x00, 0x01}, 256));
}

// Program mode comes last: the bridge restarts in its boot mode and the camera leaves the bus.
TEST_F(ModuleCamera, ProgramModeAndResetsAreOneByteEach) {
  const std::shared_ptr<ZkCamera> camera = OpenUca();
  EXPECT_EQ(ZkResetUVC(camera), 0);
  const auto uca = std::dynamic_pointer_cast<ZkUCACamera>(camera);
  EXPECT_EQ(uca->SetResetLine(0), 0);
  EXPECT_EQ(winsim::BridgeStateOf("uca").resetLine, 0);
  EXPECT_EQ(uca->SetResetLine(1), 0);
  const winsim::BridgeState state = winsim::BridgeStateOf("uca");
  // Only one reset is counted, after the reset call and both changes of the reset line.
  EXPECT_EQ(state.resets, 1u);
  EXPECT_EQ(state.resetLine, 1);
  // The first field of each request matches the selectors faulted in the RefusedCommand cases: 3
  // for the reset and 9 for the reset line, which carries the level 0 and then 1.
  EXPECT_EQ(
      winsim::BridgeRequests("uca"),
      (std::vector<BridgeRequest>{{3, 0x01, 1, {0x01}, true}, {9, 0x01, 1, {0x00}, true}, {9, 0x01, 1, {0x01}, true}}));
  // Comes last because the camera is then removed from the world.
  EXPECT_EQ(ZkGotoUSBProgramMode(camera), 0);
  EXPECT_EQ(winsim::World::Get().Device("uca"), nullptr);
}

// A refused one-byte command: its line and -1.
struct CommandCase {
  const char* name;
  uint8_t selector;
  // Runs the command on the opened camera and returns its result.
  int (*call)(const std::shared_ptr<ZkCamera>&);
  const char* message;
};

class RefusedCommand : public ModuleCamera, public testing::WithParamInterface<CommandCase> {};

TEST_P(RefusedCommand, LogsItsLine) {
  const std::shared_ptr<ZkCamera> camera = OpenUca();
  // The fault is added after the open, so the open's own requests still succeed.
  testsupport::PlanPropertyFaults("uca")->Add(
      testsupport::XuFault(GetParam().selector, winsim::Fault::Result(static_cast<HRESULT>(0x80004005))));  // E_FAIL
  LogCapture log;
  EXPECT_EQ(GetParam().call(camera), -1);
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, std::string("] ") + GetParam().message)) << lines[0].text;
}

// A failure of selector 6, the tunnel's reply, shows up through the header version as the generic
// read line.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedCommand,
    testing::Values(CommandCase{"ProgramMode", 2, [](const auto& c) { return ZkGotoUSBProgramMode(c); },
                                "UVC: Enter Bootloader Mode Fail"},
                    CommandCase{"Reset", 3, [](const auto& c) { return ZkResetUVC(c); }, "UVC: Reset UVC Fail"},
                    CommandCase{
                        "ResetLine", 9,
                        [](const auto& c) { return std::dynamic_pointer_cast<ZkUCACamera>(c)->SetResetLine(0); },
                        "UVC: Reset UVC Fail"},
                    CommandCase{"FirmwareVersion", 1,
                                [](const auto& c) {
                                  std::string version;
                                  return ZkGetUSBFirmwareVersion(c, version);
                                },
                                "UVC: Get Firmware Version Fail"},
                    CommandCase{"TunnelReply", 6, [](const auto& c) { return ZkGetHeaderVersion(c); },
                                "UVC: Generic I2C Read Fail"}),
    [](const auto& info) { return std::string(info.param.name); });

// The microcontroller's type and firmware version, read through the tunnel.
TEST_F(ModuleCamera, UcbReadsItsMicrocontrollerTypeAndFirmware) {
  // Passes the microcontroller's firmware version and type value to the simulated module.
  const std::shared_ptr<ZkCamera> camera =
      Open(testsupport::UcbModuleCamera("ucb", kSmallFrameBridge, {}, {24, 7, 1, 1}, 1));
  const auto ucb = std::dynamic_pointer_cast<ZkUCBCamera>(camera);
  ZK_MCU_TYPE type = ZK_MCU_TYPE_UNKNOWN;
  std::string version;
  EXPECT_EQ(ucb->GetMCUType(type), 0);
  EXPECT_EQ(type, ZK_MCU_TYPE_REV_B);
  EXPECT_EQ(ucb->GetKORAFirmwareVersion(version), 0);
  EXPECT_EQ(version, "24.07.01.01");
  // A value the code does not recognize gives UNKNOWN and a result of 0, not a failure.
  const uint8_t other[] = {0x00, 0x02};
  winsim::PokeModule("ucb", kMcuAddress, testsupport::kMcuTypeRegister, other);
  EXPECT_EQ(ucb->GetMCUType(type), 0);
  EXPECT_EQ(type, ZK_MCU_TYPE_UNKNOWN);

  testsupport::PlanI2cFaults("ucb")->Add(
      {winsim::I2cRequest::To(kMcuAddress), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  // Preset outputs show that a failed read leaves both the type and the version text as they were.
  type = ZK_MCU_TYPE_REV_A;
  EXPECT_EQ(ucb->GetMCUType(type), -1);
  EXPECT_EQ(type, ZK_MCU_TYPE_REV_A);
  EXPECT_EQ(ucb->GetKORAFirmwareVersion(version), -1);
  EXPECT_EQ(version, "24.07.01.01");
}

// The OSP operations pass their family's firmware gate before they reach the reader: the bridge's firmware on a
// UCA camera, the microcontroller's on a UCB camera.
struct GateCase {
  const char* name;
  winsim::SimCamera camera;
  std::string line;         // the operation's last line
  bool fromGate = true;     // the line is the gate's, not the reader's
  bool moduleMute = false;  // the microcontroller does not answer
};

class OSPFirmwareGate : public ModuleCamera, public testing::WithParamInterface<GateCase> {};

TEST_P(OSPFirmwareGate, RefusesOlderFirmware) {
  // A cast, since the OSP operations are not reached through the exports.
  const auto module = std::dynamic_pointer_cast<ZkZelkorCamera>(Open(GetParam().camera));
  if (GetParam().moduleMute) {
    testsupport::PlanI2cFaults("ucb")->Add(
        {winsim::I2cRequest::To(kMcuAddress), winsim::FaultSchedule::Always(), winsim::Fault::Stall()});
  }
  // Gate lines carry the family's class and the operation's name in brackets.
  const std::string family = GetParam().camera.id == "uca" ? "ZkUCACamera" : "ZkUCBCamera";
  ZK_OSP_PROFILE_FLAG flag{};
  std::string json;
  const std::pair<const char*, std::function<int()>> operations[] = {
      {"GetOSPProfileFlag", [&] { return module->GetOSPProfileFlag(flag); }},
      {"SetOSPProfileFlag", [&] { return module->SetOSPProfileFlag(flag); }},
      {"GetOSPProfileConfig", [&] { return module->GetOSPProfileConfig(json); }}};
  // Each operation gets its own capture, so lines.back() is that operation's last line.
  for (const auto& [name, call] : operations) {
    LogCapture log;
    EXPECT_EQ(call(), -1) << name;
    const std::vector<LogLine> lines = log.Lines();
    ASSERT_FALSE(lines.empty()) << name;
    // When the gate passes, the last line comes from the reader, so its prefix is not checked.
    if (GetParam().fromGate) {
      EXPECT_NE(lines.back().text.find("[" + family + "::" + name + "]["), std::string::npos) << lines.back().text;
    }
    EXPECT_TRUE(LogCapture::EndsWith(lines.back().text, GetParam().line)) << lines.back().text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, OSPFirmwareGate,
    testing::Values(GateCase{"UcaOldBridge", testsupport::UcaModuleCamera("uca", {24, 7, 2, 0}, {}),
                             "] OSP profile only support USB firmware version higher than 24.07.03.00."},
                    GateCase{"UcaBridgeAtTheMinimum", testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, {}),
                             "] OSP profile only support header v3 or higher.", false},
                    GateCase{"UcbOldModuleOnARecentBridge",
                             testsupport::UcbModuleCamera("ucb", {25, 0, 0, 0}, {}, {24, 7, 0, 9}),
                             "] OSP profile only support KORA firmware version higher than 24.07.01.00."},
                    GateCase{"UcbModuleAtTheMinimumOnAnOldBridge",
                             testsupport::UcbModuleCamera("ucb", {1, 0, 0, 0}, {}, {24, 7, 1, 0}),
                             "] OSP profile only support header v3 or higher.", false},
                    GateCase{"UcbModuleUnread", testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, {}),
                             "] Get KORA firmware version failed.", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A UCA module whose boot stage cannot be read is not restarted.
TEST_F(ModuleCamera, UcaProductCheckWithoutRegisterReadSendsNoResetPulse) {
  const std::shared_ptr<ZkCamera> camera = OpenUca();
  // Only the 2-byte register 0x6002 of the image processor stalls.
  testsupport::PlanI2cFaults("uca")->Add(
      {winsim::I2cRequest::ToRegister(testsupport::kImageProcessorAddress, 0x6002, 2), winsim::FaultSchedule::Always(),
       winsim::Fault::Stall()});
  std::string name, color;
  EXPECT_EQ(std::dynamic_pointer_cast<ZkUCACamera>(camera)->CheckProduct(name, color), -1);
  // The one request is the frame for register 0x6002. No reset request follows, and no reply is
  // fetched.
  EXPECT_EQ(winsim::BridgeRequests("uca"), (std::vector<BridgeRequest>{{5, 0x01, 5, {1, 0x60, 0x02, 0, 0}, false}}));
}

// Two threads reading one camera's module at once each receive their own reply.
TEST_F(ModuleCamera, ConcurrentTunnelReadsNeverSeeEachOthersData) {
  // A UCB camera given a version 3 header.
  const std::shared_ptr<ZkCamera> camera = OpenUcb(kSmallFrameBridge, testsupport::HeaderV3());
  const Blob stored = winsim::BootHeaderBytes(testsupport::HeaderV3());
  const auto ucb = std::dynamic_pointer_cast<ZkUCBCamera>(camera);
  // 500 rounds on each thread give replies many chances to cross.
  constexpr int kRounds = 500;
  int headerMismatches = 0;
  int versionMismatches = 0;
  std::thread headers([&] {
    std::unique_ptr<ZkHeaderV3> header;
    for (int i = 0; i < kRounds; ++i) {
      const bool same =
          ZkGetBootdataHeaderV3(camera, header) == 0 && std::memcmp(header.get(), stored.data(), stored.size()) == 0;
      // Each counter is written by one thread only and read after both joins.
      headerMismatches += same ? 0 : 1;
    }
  });
  std::thread versions([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::string version;
      versionMismatches += ucb->GetKORAFirmwareVersion(version) == 0 && version == "24.07.01.00" ? 0 : 1;
    }
  });
  headers.join();
  versions.join();
  EXPECT_EQ(headerMismatches, 0);
  EXPECT_EQ(versionMismatches, 0);
}

// Readers through two handles of one microcontroller module: the bus lock is the device's, not the handle's.
TEST_F(ModuleCamera, ReadersThroughTwoHandlesOfAUcbCameraGetOnlyTheirOwnAnswers) {
  const std::shared_ptr<ZkCamera> first = OpenUcb();
  const std::shared_ptr<ZkCamera> second = SecondHandle(first);
  // Registers are poked with this high marker bit set, alongside plain tunnel registers, so both
  // kinds of reader run at once.
  constexpr uint32_t kExtended = 0xF0000000;
  winsim::PokeModule("ucb", kMcuAddress, kExtended | 0x5000, Blob{0x12, 0x34});
  winsim::PokeModule("ucb", kMcuAddress, kExtended | 0x5010, Blob{0x56, 0x78});
  winsim::PokeModule("ucb", kMcuAddress, 0x3100, Blob{0x9A, 0xBC});
  const std::vector<RegisterReader> readers = {
      ProcessorRegister(first, 0x5000, 0x1234), ProcessorRegister(second, 0x5010, 0x5678),
      TunnelRegister(first, kMcuAddress, 0x3100, 0x9ABC),
      TunnelRegister(second, kMcuAddress, testsupport::kMcuFirmwareRegister, 0x1807)};
  // Compares the tally of 300 rounds against NoWrongAnswers for the same readers.
  EXPECT_EQ(WrongAnswers(readers, 300), NoWrongAnswers(readers));
  ZkClose(second);
  ZkClose(first);
}

// A request that never returns keeps its device's bus: a request through another handle gives up after its bound
// with -1 and a line, and that handle answers again once the bus is free.
TEST_F(ModuleCamera, RequestBehindAHungOneGivesUpAndItsHandleStaysUsable) {
  const std::shared_ptr<ZkCamera> hung = OpenUca();
  const std::shared_ptr<ZkCamera> other = SecondHandle(hung);
  auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanPropertyFaults("uca")->Add(testsupport::XuFault(6, winsim::Fault::Hang(gate)));
  LogCapture log;
  std::future<int> held = std::async(std::launch::async, [&] { return ZkGetHeaderVersion(hung); });
  // Waits until the hung request has reached the bridge before the second request starts.
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(10)));
  std::future<int> behind = std::async(std::launch::async, [&] { return ZkGetHeaderVersion(other); });
  // Bounded at 10 seconds, so a request that never gives up fails the test instead of blocking it.
  const bool gaveUp = behind.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The gate opens in either case, so the held request can return and its future can be read.
  gate->Open();
  EXPECT_TRUE(gaveUp) << "the request behind the hung one waited on";
  EXPECT_EQ(behind.get(), -1);
  EXPECT_TRUE(log.Has("] Module bus busy: another request has not returned within 1000 ms"));
  // Once released, the hung request completes normally with version 3.
  EXPECT_EQ(held.get(), 3);
  // The second handle works again once the bus is free.
  EXPECT_EQ(ZkGetHeaderVersion(other), 3);
  ZkClose(other);
}

}  // namespace
