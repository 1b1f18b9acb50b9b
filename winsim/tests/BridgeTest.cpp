// The module camera's bridge through kernel-streaming node properties: tunnel frames and register requests as golden
// bytes against what crosses the module's I2C bus, the tunnel's length per firmware version, refusals, bus faults, the
// one-byte selectors, the request log, and the AP1302 module's boot-data stage, reset line and sensor window.
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/ModuleBridge.h>

#include "UvcCamera.h"
#include "support/ExtensionUnitTest.h"
#include "support/HungRequest.h"

namespace {

using testsupport::PlanI2cFaults;
using winsim::BridgeRequest;
using winsim::Fault;
using winsim::FaultSchedule;
using winsim::I2cRequest;
using winsim::World;

constexpr HRESULT kFailed = static_cast<HRESULT>(0x8007001F);  // ERROR_GEN_FAILURE: the request stalled

// An I2C device that records each transaction and answers reads with 0xA0, 0xA1, ...
class RecordingDevice final : public winsim::I2cDevice {
 public:
  struct Transaction {
    Bytes write;
    std::size_t readLength;
    bool operator==(const Transaction&) const = default;
  };

  winsim::I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override {
    std::lock_guard lock(mutex_);
    transactions_.push_back({Bytes(write.begin(), write.end()), read.size()});
    for (std::size_t i = 0; i < read.size(); ++i) read[i] = static_cast<uint8_t>(0xA0 + i);
    return {winsim::I2cStatus::kOk, static_cast<uint32_t>(write.size()), static_cast<uint32_t>(read.size())};
  }
  std::vector<Transaction> Transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Transaction> transactions_;
};

// A bridge of `version` on camera "bridge" with the module devices `devices`.
winsim::SimCamera BridgeCamera(std::array<uint8_t, 4> version, std::vector<winsim::SimI2cDevice> devices = {}) {
  winsim::SimCamera camera = testsupport::UnitCamera("bridge", 0x00F3, true);
  camera.extensionUnit->firmwareVersion = version;
  camera.extensionUnit->i2cDevices = std::move(devices);
  return camera;
}

// `header` at the start of a frame of `size` zero bytes.
Bytes Frame(std::size_t size, const Bytes& header) {
  Bytes frame(size);
  std::copy(header.begin(), header.end(), frame.begin());
  return frame;
}

class Bridge : public ExtensionUnitTest {
 protected:
  // Attaches `camera` and a recording device at `address` on its bus.
  std::shared_ptr<RecordingDevice> AttachWithRecorder(const winsim::SimCamera& camera, uint8_t address) {
    World::Get().Attach(camera);
    auto recorder = std::make_shared<RecordingDevice>();
    World::Get().Device(camera.id)->Unit()->Bus().Attach(address, recorder);
    return recorder;
  }

  HRESULT Set(uint32_t selector, Bytes data) {
    ULONG returned = 0;
    return Send(Node(Source("bridge").Get()).Get(), Request(kFx3Set, selector, kSet), data, returned);
  }
  HRESULT Get(uint32_t selector, Bytes& data) {
    ULONG returned = 0;
    return Send(Node(Source("bridge").Get()).Get(), Request(kFx3Set, selector, kGet), data, returned);
  }
  // The answer of a GET of `size` bytes, 0xEE where nothing came.
  Bytes Answer(uint32_t selector, std::size_t size) {
    Bytes data(size, 0xEE);
    EXPECT_EQ(Get(selector, data), S_OK);
    return data;
  }
};

// A tunnel request as the frame's first bytes, what it must put on the bus at 0x48, and the reply's first bytes.
struct TunnelCase {
  const char* name;
  Bytes header;                              // the frame's first bytes; zeros follow to 512
  RecordingDevice::Transaction transaction;  // on the bus
  Bytes reply;                               // the first bytes of the GET that follows; zeros follow
};

class TunnelGolden : public Bridge, public testing::WithParamInterface<TunnelCase> {};

TEST_P(TunnelGolden, PutsTheFrameOnTheBusAndAnswersTheReply) {
  const TunnelCase& row = GetParam();
  const auto recorder = AttachWithRecorder(BridgeCamera({3, 2, 1, 0}), 0x48);
  ASSERT_EQ(Set(6, Frame(512, row.header)), S_OK);
  EXPECT_EQ(recorder->Transactions(), std::vector{row.transaction});
  EXPECT_EQ(Answer(6, 512), Frame(512, row.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TunnelGolden,
    testing::Values(
        TunnelCase{"ReadWidth2",
                   {0x91, 0x02, 0x31, 0x00, 0x00, 0x02},
                   {{0x31, 0x00}, 2},
                   {0x91, 0x02, 0x31, 0x00, 0x00, 0x02, 0xA0, 0xA1}},
        TunnelCase{"WriteWidth2",
                   {0x90, 0x02, 0x31, 0x08, 0x00, 0x02, 0x12, 0x34},
                   {{0x31, 0x08, 0x12, 0x34}, 0},
                   {0x90, 0x02, 0x31, 0x08, 0x00, 0x02, 0x12, 0x34}},
        TunnelCase{"ReadWidth1",
                   {0x91, 0x01, 0xBB, 0x00, 0x03},
                   {{0xBB}, 3},
                   {0x91, 0x01, 0xBB, 0x00, 0x03, 0xA0, 0xA1, 0xA2}},
        TunnelCase{"WriteWidth1",
                   {0x90, 0x01, 0x5A, 0x00, 0x01, 0x7F},
                   {{0x5A, 0x7F}, 0},
                   {0x90, 0x01, 0x5A, 0x00, 0x01, 0x7F}},
        // Width 0: a read carries a register byte no device sees and its length in bytes 3-4; data from byte 4.
        TunnelCase{"ReadWidth0",
                   {0x91, 0x00, 0x00, 0x00, 0x08},
                   {{}, 8},
                   {0x91, 0x00, 0x00, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
        TunnelCase{"ReadWidth0IgnoresTheRegisterByte",
                   {0x91, 0x00, 0x77, 0x00, 0x01},
                   {{}, 1},
                   {0x91, 0x00, 0x77, 0x00, 0xA0}},
        TunnelCase{"WriteWidth0",
                   {0x90, 0x00, 0x00, 0x03, 0x5A, 0xA5, 0x01},
                   {{0x5A, 0xA5, 0x01}, 0},
                   {0x90, 0x00, 0x00, 0x03, 0x5A, 0xA5, 0x01}},
        // Width 4: the reply echoes byte 1 and carries the data at 4 + 4.
        TunnelCase{"ReadWidth4",
                   {0x91, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02},
                   {{0xF0, 0x00, 0x12, 0x34}, 2},
                   {0x91, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02, 0xA0, 0xA1}},
        TunnelCase{"WriteWidth4",
                   {0x90, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02, 0xBE, 0xEF},
                   {{0xF0, 0x00, 0x12, 0x34, 0xBE, 0xEF}, 0},
                   {0x90, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02, 0xBE, 0xEF}}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest data a frame holds: 512 - 4 - w bytes.
TEST_F(Bridge, ReadFillsTheFrameToItsEnd) {
  const auto recorder = AttachWithRecorder(BridgeCamera({3, 2, 1, 0}), 0x48);
  ASSERT_EQ(Set(6, Frame(512, {0x91, 0x02, 0x00, 0x00, 0x01, 0xFA})), S_OK);
  EXPECT_EQ(recorder->Transactions()[0].readLength, 506u);
  EXPECT_EQ(Answer(6, 512)[511], static_cast<uint8_t>(0xA0 + 505));
}

// Register requests of selector 5 reach the image processor at 0x3D as a 2-byte register and its 2-byte value.
struct RecordCase {
  const char* name;
  Bytes record;
  RecordingDevice::Transaction transaction;
  Bytes answer;  // the GET that follows
};

class RegisterRecord : public Bridge, public testing::WithParamInterface<RecordCase> {};

TEST_P(RegisterRecord, RunsOnTheImageProcessor) {
  const auto recorder = AttachWithRecorder(BridgeCamera({24, 7, 3, 0}), 0x3D);
  ASSERT_EQ(Set(5, GetParam().record), S_OK);
  EXPECT_EQ(recorder->Transactions(), std::vector{GetParam().transaction});
  EXPECT_EQ(Answer(5, 5), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RegisterRecord,
    testing::Values(
        RecordCase{"Read", {0x01, 0x50, 0x06, 0x00, 0x00}, {{0x50, 0x06}, 2}, {0x01, 0x50, 0x06, 0xA0, 0xA1}},
        RecordCase{
            "Write", {0x00, 0x50, 0x06, 0xC8, 0x00}, {{0x50, 0x06, 0xC8, 0x00}, 0}, {0x00, 0x50, 0x06, 0xC8, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Selector 5 and the tunnel at 0x3D share one register space.
TEST_F(Bridge, RegisterRequestsAndTheTunnelShareTheImageProcessorsSpace) {
  World::Get().Attach(BridgeCamera({24, 7, 3, 0}, {testsupport::RegisterSpace(0x3D, {{0x6128, {1, 2, 3, 4}}})}));
  ASSERT_EQ(Set(5, {0x00, 0x20, 0x24, 0xAB, 0xCD}), S_OK);
  ASSERT_EQ(Set(6, Frame(256, {0x7B, 0x02, 0x20, 0x24, 0x00, 0x02})), S_OK);
  EXPECT_EQ(Answer(6, 256), Frame(256, {0x7B, 0x02, 0x20, 0x24, 0x00, 0x02, 0xAB, 0xCD}));
  ASSERT_EQ(Set(5, {0x01, 0x61, 0x28, 0x00, 0x00}), S_OK);
  EXPECT_EQ(Answer(5, 5), (Bytes{0x01, 0x61, 0x28, 0x01, 0x02}));
}

// The tunnel's length follows the firmware version unless the description sets it.
struct LengthRuleCase {
  const char* name;
  std::array<uint8_t, 4> version;
  std::optional<uint16_t> tunnelSize;
  uint16_t length;
};

class TunnelLength : public Bridge, public testing::WithParamInterface<LengthRuleCase> {};

TEST_P(TunnelLength, FollowsTheFirmwareVersion) {
  winsim::SimCamera camera = BridgeCamera(GetParam().version, {testsupport::RegisterSpace(0x48)});
  camera.extensionUnit->tunnelSize = GetParam().tunnelSize;
  World::Get().Attach(camera);
  Bytes none;
  ULONG returned = 0;
  EXPECT_EQ(Send(Node(Source("bridge").Get()).Get(), Request(kFx3Set, 6, kGet), none, returned),
            HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  EXPECT_EQ(returned, GetParam().length);
  const Bytes read = {0x91, 0x02, 0x00, 0x00, 0x00, 0x01};
  const uint16_t other = GetParam().length == 512 ? 256 : 512;
  EXPECT_EQ(Set(6, Frame(other, read)), kFailed) << "a fixed-length control refuses another length";
  EXPECT_EQ(Set(6, Frame(GetParam().length, read)), S_OK);
  Bytes reply(other);
  EXPECT_EQ(Get(6, reply), kFailed);
}

INSTANTIATE_TEST_SUITE_P(Versions, TunnelLength,
                         testing::Values(LengthRuleCase{"NoVersion", {0, 30, 0, 0}, std::nullopt, 512},
                                         LengthRuleCase{"Old", {3, 2, 1, 0}, std::nullopt, 512},
                                         LengthRuleCase{"FirstPart23SecondBelow12", {23, 11, 9, 9}, std::nullopt, 512},
                                         LengthRuleCase{"FirstPart23Second12", {23, 12, 0, 0}, std::nullopt, 256},
                                         LengthRuleCase{"SmallFirstPartSecond12", {1, 12, 0, 0}, std::nullopt, 256},
                                         LengthRuleCase{"FirstPart24", {24, 0, 0, 0}, std::nullopt, 256},
                                         LengthRuleCase{"Current", {24, 7, 3, 0}, std::nullopt, 256},
                                         LengthRuleCase{"WorldOverride", {24, 7, 3, 0}, 512, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// Requests the bridge refuses: a stall, logged as not accepted; nothing reaches the bus.
struct RefusedCase {
  const char* name;
  uint32_t selector;
  Bytes data;
};

class Refused : public Bridge, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, StallsAndLeavesTheBusAlone) {
  const auto recorder = AttachWithRecorder(BridgeCamera({3, 2, 1, 0}), 0x48);
  EXPECT_EQ(Set(GetParam().selector, GetParam().data), kFailed);
  EXPECT_TRUE(recorder->Transactions().empty());
  const std::vector<BridgeRequest> log = winsim::BridgeRequests("bridge");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].accepted);
  EXPECT_EQ(log[0].bytes, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Refused,
    testing::Values(RefusedCase{"AbsentAddressRead", 6, Frame(512, {0xA1, 0x02, 0x31, 0x00, 0x00, 0x02})},
                    RefusedCase{"AbsentAddressWrite", 6, Frame(512, {0xA0, 0x02, 0x31, 0x08, 0x00, 0x01, 0x01})},
                    RefusedCase{"Width3", 6, Frame(512, {0x91, 0x03, 0x00, 0x31, 0x00, 0x00, 0x02})},
                    RefusedCase{"DataPastTheFrame", 6, Frame(512, {0x91, 0x02, 0x00, 0x00, 0x01, 0xFB})},
                    RefusedCase{"ShortFrame", 6, Frame(256, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02})},
                    RefusedCase{"RecordOfNeitherKind", 5, {0x02, 0x50, 0x06, 0x00, 0x00}},
                    RefusedCase{"RecordWithoutImageProcessor", 5, {0x01, 0x50, 0x06, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// The log holds each request the bridge answered: a SET with the bytes received, a GET with those answered.
TEST_F(Bridge, LogsEveryRequestWithItsBytes) {
  World::Get().Attach(BridgeCamera({24, 7, 3, 0}, {testsupport::RegisterSpace(0x48, {{0x3000, {24, 7, 1, 1}}})}));
  const Bytes frame = Frame(256, {0x91, 0x02, 0x30, 0x00, 0x00, 0x04});
  ASSERT_EQ(Set(6, frame), S_OK);
  Answer(6, 256);
  Answer(1, 4);
  Bytes wrong(3);
  EXPECT_EQ(Get(1, wrong), kFailed);
  const std::vector<BridgeRequest> expected = {
      {6, 0x01, 256, frame, true},
      {6, 0x81, 256, Frame(256, {0x91, 0x02, 0x30, 0x00, 0x00, 0x04, 24, 7, 1, 1}), true},
      {1, 0x81, 4, {24, 7, 3, 0}, true},
      {1, 0x81, 3, {}, false}};
  EXPECT_EQ(winsim::BridgeRequests("bridge"), expected);
  EXPECT_EQ(testsupport::TunnelFrames("bridge"), std::vector<Bytes>{frame});
  winsim::ClearBridgeRequests("bridge");
  EXPECT_TRUE(winsim::BridgeRequests("bridge").empty());
}

// The one-byte selectors: commands acknowledged and counted, bytes stored and answered.
TEST_F(Bridge, OneByteSelectorsKeepTheirState) {
  World::Get().Attach(BridgeCamera({24, 7, 3, 0}, {testsupport::ImageProcessorSpace()}));
  ASSERT_EQ(Set(5, {0x01, 0x60, 0x02, 0x00, 0x00}), S_OK);
  EXPECT_EQ(Set(9, {0x00}), S_OK);
  EXPECT_EQ(Set(9, {0x01}), S_OK);
  EXPECT_EQ(Set(12, {0x01}), S_OK);
  EXPECT_EQ(Set(7, {0x02}), S_OK);
  EXPECT_EQ(Set(3, {0x01}), S_OK);
  winsim::BridgeState expected;
  expected.resets = 1;
  expected.resetLine = 1;
  expected.bootloaderMode = 1;
  expected.ospFlag = 2;
  EXPECT_EQ(winsim::BridgeStateOf("bridge"), expected);
  EXPECT_EQ(Answer(12, 1), Bytes{0x01});
  EXPECT_EQ(Answer(7, 1), Bytes{0x02});
  EXPECT_EQ(Answer(5, 5), Bytes(5, 0)) << "a reset clears the bridge's buffers";
  Bytes command(1);
  EXPECT_EQ(Get(2, command), kFailed) << "commands are written only";
  EXPECT_EQ(Get(9, command), kFailed);
  EXPECT_EQ(Set(2, {0x01}), S_OK);  // program mode: the bridge restarts in its boot mode, off the bus as a camera
  EXPECT_EQ(World::Get().Device("bridge"), nullptr);
}

// Faults of the module's bus, from its fault plan.
TEST_F(Bridge, BusFaultsFailTheRequestsTheyStrike) {
  World::Get().Attach(BridgeCamera({3, 2, 1, 0}, {testsupport::RegisterSpace(0x48, {{0x3100, {0x12, 0x34}}})}));
  const auto plan = PlanI2cFaults("bridge");
  plan->Add({I2cRequest::To(0x48), FaultSchedule::Times(2), Fault::Stall()});
  const Bytes read = Frame(512, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02});
  EXPECT_EQ(Set(6, read), kFailed);
  EXPECT_EQ(Set(6, read), kFailed);
  ASSERT_EQ(Set(6, read), S_OK) << "the next two only";
  EXPECT_EQ(Answer(6, 512), Frame(512, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02, 0x12, 0x34}));

  plan->Add({I2cRequest::ToRegister(0x48, 0x3100, 2), FaultSchedule::Once(), Fault::ShortAnswer(1)});
  ASSERT_EQ(Set(6, read), S_OK);
  EXPECT_EQ(Answer(6, 512), Frame(512, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02, 0x12, 0xFF})) << "the bus idles high";

  plan->Add({I2cRequest::To(0x48), FaultSchedule::Once(), Fault::Timeout()});
  EXPECT_EQ(Set(6, read), kFailed);
  plan->Add({I2cRequest::To(0x48), FaultSchedule::Once(), Fault::Unplug()});
  EXPECT_EQ(Set(6, read), kFailed);
  EXPECT_EQ(Set(6, read), kFailed) << "the device has left the bus";
}

// A transfer hung on the bus holds no lock: the camera and its bridge answer other requests meanwhile.
TEST_F(Bridge, HungBusTransferHoldsNoLock) {
  World::Get().Attach(BridgeCamera({3, 2, 1, 0}, {testsupport::RegisterSpace(0x48, {{0x3100, {0x12, 0x34}}})}));
  const auto gate = std::make_shared<winsim::RequestGate>();
  PlanI2cFaults("bridge")->Add({I2cRequest::To(0x48), FaultSchedule::Once(), Fault::Hang(gate)});
  HRESULT hung = E_FAIL;
  WhileHung(
      *gate,
      [&] {
        hung = Set(6, Frame(512, {0x90, 0x02, 0x31, 0x00, 0x00, 0x01, 0x56}));
      },
      [&] {
        EXPECT_EQ(Answer(1, 4), (Bytes{3, 2, 1, 0}));
        EXPECT_EQ(Set(12, {0x01}), S_OK);
      });
  EXPECT_EQ(hung, S_OK);
  EXPECT_EQ(winsim::PeekModule("bridge", 0x48, 0x3100, 2), (Bytes{0x56, 0x34}));
}

// Faults of the camera's USB wire strike the bridge's requests by selector.
TEST_F(Bridge, WireFaultsStrikeOneSelector) {
  World::Get().Attach(BridgeCamera({3, 2, 1, 0}, {testsupport::RegisterSpace(0x48, {{0x3100, {0x12, 0x34}}})}));
  const auto plan = testsupport::PlanUsbFaults("bridge");
  plan->Add({testsupport::XuRequest(6, 0x81), FaultSchedule::Once(), Fault::ShortAnswer(7)});
  plan->Add({testsupport::XuRequest(12, 0x01), FaultSchedule::Always(), Fault::Stall()});
  ASSERT_EQ(Set(6, Frame(512, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02})), S_OK);
  Bytes reply(512, 0xEE);
  ULONG returned = 0;
  ASSERT_EQ(Send(Node(Source("bridge").Get()).Get(), Request(kFx3Set, 6, kGet), reply, returned), S_OK);
  EXPECT_EQ(returned, 7u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0x91, 0x02, 0x31, 0x00, 0x00, 0x02, 0x12, 0xEE}));
  EXPECT_EQ(Set(12, {0x01}), kFailed);
  EXPECT_EQ(Set(7, {0x01}), S_OK);
}

// The module's devices stay with the camera device: requests of a new media source find what earlier ones wrote.
TEST_F(Bridge, ModuleOutlivesTheMediaSource) {
  World::Get().Attach(BridgeCamera({3, 2, 1, 0}, {testsupport::RegisterSpace(0x48)}));
  ASSERT_EQ(Set(6, Frame(512, {0x90, 0x02, 0x40, 0x00, 0x00, 0x02, 0x03, 0x04})), S_OK);
  ASSERT_EQ(Set(6, Frame(512, {0x91, 0x02, 0x40, 0x00, 0x00, 0x02})), S_OK);
  EXPECT_EQ(Answer(6, 512), Frame(512, {0x91, 0x02, 0x40, 0x00, 0x00, 0x02, 0x03, 0x04}));
}

// The profile flag lands in byte 0 of the module's OSP record: the microcontroller's register 0x4100, or the EEPROM
// address behind the boot-data header's content (offset at bytes 1-2, length at 117-120, little-endian).
TEST_F(Bridge, ProfileFlagLandsInTheModulesRecord) {
  winsim::SimI2cDevice mcu = testsupport::RegisterSpace(0x48);
  mcu.microcontroller.emplace();
  World::Get().Attach(BridgeCamera({24, 7, 3, 0}, {mcu}));
  ASSERT_EQ(Set(7, {0xA5}), S_OK);
  EXPECT_EQ(winsim::PeekModule("bridge", 0x48, 0x4100, 2), (Bytes{0xA5, 0x00}));
  EXPECT_EQ(Answer(7, 1), Bytes{0xA5});
}

struct RecordPlaceCase {
  const char* name;
  Bytes offset;  // bytes 1-2 of the header
  Bytes length;  // bytes 117-120
  uint8_t address;
  Bytes write;  // the flag's write on the bus at `address`
};

class OspRecordPlace : public Bridge, public testing::WithParamInterface<RecordPlaceCase> {};

TEST_P(OspRecordPlace, FollowsTheHeadersContent) {
  const RecordPlaceCase& row = GetParam();
  Bytes header(125);
  header[0] = 3;
  std::copy(row.offset.begin(), row.offset.end(), header.begin() + 1);
  std::copy(row.length.begin(), row.length.end(), header.begin() + 117);
  const auto recorder =
      AttachWithRecorder(BridgeCamera({24, 7, 3, 0}, {testsupport::RegisterSpace(0x54, {{0, header}})}), 0x55);
  ASSERT_EQ(Set(7, {0x5A}), S_OK);
  if (row.address == 0x55) {
    EXPECT_EQ(recorder->Transactions(), (std::vector<RecordingDevice::Transaction>{{row.write, 0}}));
  } else {
    EXPECT_TRUE(recorder->Transactions().empty());
    const uint32_t reg = row.write[0] << 8 | row.write[1];
    EXPECT_EQ(winsim::PeekModule("bridge", 0x54, reg, 1), Bytes{0x5A});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, OspRecordPlace,
    testing::Values(
        RecordPlaceCase{"BehindTheContent", {0x80, 0x00}, {0x00, 0x10, 0x00, 0x00}, 0x54, {0x10, 0x80, 0x5A}},
        RecordPlaceCase{"LastRegister", {0xF0, 0xFF}, {0x0F, 0x00, 0x00, 0x00}, 0x54, {0xFF, 0xFF, 0x5A}},
        RecordPlaceCase{"NextDevice", {0x00, 0xFF}, {0x00, 0x01, 0x00, 0x00}, 0x55, {0x00, 0x00, 0x5A}},
        RecordPlaceCase{"FarInTheNextDevice", {0x80, 0x00}, {0x45, 0x23, 0x01, 0x00}, 0x55, {0x23, 0xC5, 0x5A}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bridge, ProfileFlagStallsWhenTheRecordIsOutOfReach) {
  Bytes header(125, 0x00);
  header[2] = 0xFF;  // offset 0xFF00, length 0x100: the record would be on 0x55, where nobody answers
  header[118] = 0x01;
  World::Get().Attach(BridgeCamera({24, 7, 3, 0}, {testsupport::RegisterSpace(0x54, {{0, header}})}));
  EXPECT_EQ(Set(7, {0x01}), kFailed);
}

// The AP1302 module behind the bridge: the processor at 0x3D (held in `heldStage` when set) with a sensor at 0x20,
// and the EEPROM at 0x54 beginning with `eepromFirstByte`.
winsim::SimCamera AP1302Camera(uint8_t eepromFirstByte, std::optional<uint16_t> heldStage = std::nullopt) {
  winsim::SimI2cDevice processor = testsupport::ImageProcessor();
  processor.ap1302->bootStage = heldStage;
  return BridgeCamera({24, 7, 3, 0}, {processor, testsupport::RegisterSpace(0x54, {{0, {eepromFirstByte}}})});
}

const Bytes kStageRead = {0x7B, 0x02, 0x60, 0x02, 0x00, 0x02};

// The boot-data stage's read through the tunnel, the value at reply bytes 6-7.
Bytes StageReply(const Bytes& stage) {
  Bytes reply = kStageRead;
  reply.insert(reply.end(), stage.begin(), stage.end());
  return Frame(256, reply);
}

struct StageCase {
  const char* name;
  uint8_t eepromFirstByte;
  Bytes stage;
};

class ImageProcessorStage : public Bridge, public testing::WithParamInterface<StageCase> {};

TEST_P(ImageProcessorStage, ReadsAsTheBootDataLeftIt) {
  World::Get().Attach(AP1302Camera(GetParam().eepromFirstByte));
  ASSERT_EQ(Set(6, Frame(256, kStageRead)), S_OK);
  EXPECT_EQ(Answer(6, 256), StageReply(GetParam().stage));
}

INSTANTIATE_TEST_SUITE_P(Eeproms, ImageProcessorStage,
                         testing::Values(StageCase{"Header", 3, {0xFF, 0xFF}}, StageCase{"NoHeader", 0x5A, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Selector 9 at 0 holds the processor in reset; back at 1 it loads its boot data again.
TEST_F(Bridge, ResetLinePulseRestartsTheImageProcessor) {
  World::Get().Attach(AP1302Camera(3, 0x0001));
  ASSERT_EQ(Set(6, Frame(256, kStageRead)), S_OK);
  EXPECT_EQ(Answer(6, 256), StageReply({0x00, 0x01}));
  ASSERT_EQ(Set(9, {0x00}), S_OK);
  EXPECT_EQ(Set(6, Frame(256, kStageRead)), kFailed);
  ASSERT_EQ(Set(9, {0x01}), S_OK);
  ASSERT_EQ(Set(6, Frame(256, kStageRead)), S_OK);
  EXPECT_EQ(Answer(6, 256), StageReply({0xFF, 0xFF}));
}

TEST_F(Bridge, WindowStepLandsInTheImageProcessor) {
  World::Get().Attach(AP1302Camera(0x5A));
  ASSERT_EQ(Set(6, Frame(256, {0x7A, 0x02, 0xE0, 0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20})), S_OK);
  EXPECT_EQ(winsim::PeekModule("bridge", 0x3D, 0xE008, 4), (Bytes{0x00, 0x00, 0x00, 0x20}));
}

}  // namespace
