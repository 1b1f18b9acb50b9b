// Faults on a camera's USB wire as a node property meets them: what the caller gets, what the device keeps, and
// whether the camera stays in the world.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>

#include "support/ExtensionUnitTest.h"
#include "support/HungRequest.h"

namespace {

using winsim::Fault;
using winsim::FaultRule;
using winsim::FaultSchedule;
using winsim::UsbRequest;
using winsim::World;

// The requests on the wire, as golden setup fields: bmRequestType, bRequest, wValue, wIndex.
const auto kGetVersion = UsbRequest::Control(0xA1, 0x81, 0x0100, 0x0300);
const auto kSetRegister = UsbRequest::Control(0x21, 0x01, 0x0500, 0x0300);
const auto kGetTunnelLength = UsbRequest::Control(0xA1, 0x85, 0x0600, 0x0300);
const auto kGetErrorCode = UsbRequest::Control(0xA1, 0x81, 0x0200, 0x0000);
const Bytes kRegister = {0x00, 0x02, 0x03, 0x04, 0x05};  // writes 0x0405 to image processor register 0x0203
const Bytes kUntouched(4, 0xEE);

FaultRule<UsbRequest> Rule(std::function<bool(const UsbRequest&)> match, Fault fault) {
  return {std::move(match), FaultSchedule::Always(), std::move(fault)};
}

// A node property of the extension unit: selector, flags, and the data a SET sends or the buffer a GET fills.
struct Property {
  uint32_t selector;
  uint32_t flags;
  Bytes data;
};
const Property kReadVersion{1, kGet, kUntouched};
const Property kWriteRegister{5, kSet, kRegister};
const Property kAskTunnelLength{6, kGet, {}};

// What follows for the camera: whether it is still attached, and what its image processor's register 0x0203 then
// holds.
struct After {
  bool attached;
  Bytes stored;
};
const After kKept{true, {0x00, 0x00}};
const After kGone{false, {}};
const After kStoredCorrupted{true, {0x84, 0x05}};

Bytes Register0203() { return winsim::PeekModule("fx20", 0x3D, 0x0203, 2); }

// One node property of camera "fx20" under a rule, and what follows.
struct WireCase {
  const char* name;
  FaultRule<UsbRequest> rule;
  Property property;
  uint32_t result;  // the property's HRESULT
  ULONG returned;   // its returned-bytes count
  Bytes buffer;     // the caller's buffer afterwards
  After after;
};

class UsbWire : public ExtensionUnitTest {
 protected:
  // Sends `property` to camera "fx20"; `data` starts as its data and `returned` as 99.
  HRESULT SendToFx20(const Property& property, Bytes& data, ULONG& returned) {
    data = property.data;
    returned = 99;
    return Send(Node(Source("fx20").Get()).Get(), Request(kFx20Set, property.selector, property.flags), data, returned);
  }
};

class WireFault : public UsbWire, public testing::WithParamInterface<WireCase> {};

TEST_P(WireFault, ReachesTheCallerAsThePlatformReportsIt) {
  const WireCase& row = GetParam();
  testsupport::PlanUsbFaults("fx20")->Add(row.rule);
  Bytes data;
  ULONG returned = 0;
  EXPECT_EQ(static_cast<uint32_t>(SendToFx20(row.property, data, returned)), row.result);
  EXPECT_EQ(returned, row.returned);
  EXPECT_EQ(data, row.buffer);
  const std::optional<winsim::SimCamera> camera = World::Get().Find("fx20");
  ASSERT_EQ(camera.has_value(), row.after.attached);
  if (!camera) return;
  EXPECT_EQ(Register0203(), row.after.stored);
}

const Bytes kVersion = {24, 7, 3, 0};

const WireCase kWireCases[] = {
    {"StalledGet", Rule(kGetVersion, Fault::Stall()), kReadVersion, 0x8007001F, 0, kUntouched, kKept},
    {"StalledLengthQuery", Rule(kGetTunnelLength, Fault::Stall()), kAskTunnelLength, 0x8007001F, 0, {}, kKept},
    {"TimedOutSet", Rule(kSetRegister, Fault::Timeout()), kWriteRegister, 0x80070079, 0, kRegister, kKept},
    {"ShortAnswer", Rule(kGetVersion, Fault::ShortAnswer(2)), kReadVersion, S_OK, 2, {24, 7, 0xEE, 0xEE}, kKept},
    {"CorruptedAnswer", Rule(kGetVersion, Fault::Corrupt({{1, 0xFF}})), kReadVersion, S_OK, 4, {24, 0xF8, 3, 0}, kKept},
    {"CorruptedSet", Rule(kSetRegister, Fault::Corrupt({{3, 0x80}})), kWriteRegister, S_OK, 0, kRegister,
     kStoredCorrupted},
    {"OtherRequestsPass", Rule(kSetRegister, Fault::Stall()), kReadVersion, S_OK, 4, kVersion, kKept},
    {"UnplugDuringAGet", Rule(kGetVersion, Fault::Unplug()), kReadVersion, 0x8007048F, 0, kUntouched, kGone},
    {"PowerLossDuringASet", Rule(kSetRegister, Fault::PowerLoss(2)), kWriteRegister, 0x8007048F, 0, kRegister, kGone},
};

INSTANTIATE_TEST_SUITE_P(Effects, WireFault, testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a stall the proxy reads the request error code over the same wire: what crosses it decides the result. The
// device's own code is 0 (no error) here; the flip makes it "invalid control".
TEST_F(UsbWire, StallReadsTheErrorCodeOverTheSameWire) {
  const auto plan = testsupport::PlanUsbFaults("fx20");
  plan->Add(Rule(kGetVersion, Fault::Stall()));
  plan->Add(Rule(kGetErrorCode, Fault::Corrupt({{0, 0x06}})));
  Bytes data;
  ULONG returned = 0;
  EXPECT_EQ(static_cast<uint32_t>(SendToFx20(kReadVersion, data, returned)), 0x80070490u);
}

// A camera unplugged by its wire has left the world: its objects fail as unplugged, a new attach with its identity
// answers again.
TEST_F(UsbWire, UnpluggedByItsWireTheCameraFailsAsUnplugged) {
  testsupport::PlanUsbFaults("fx20")->Add(Rule(kGetVersion, Fault::Unplug()));
  const winsim::SimCamera description = *World::Get().Find("fx20");
  const auto node = Node(Source("fx20").Get());
  Bytes version(4);
  ULONG returned = 0;
  ASSERT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(kFx20Set, 1, kGet), version, returned)), 0x8007048Fu);
  EXPECT_EQ(static_cast<uint32_t>(Send(node.Get(), Request(kFx20Set, 7, kGet), version, returned)), 0xC00D3EA2u);

  winsim::SimCamera replugged = description;
  replugged.usbFaults.reset();
  World::Get().Attach(replugged);
  Bytes fresh(4);
  EXPECT_EQ(Send(Node(Source("fx20").Get()).Get(), Request(kFx20Set, 1, kGet), fresh, returned), S_OK);
  EXPECT_EQ(fresh, kVersion);
}

// A hung transfer holds neither the camera's lock nor the world's: the camera answers other requests meanwhile.
TEST_F(UsbWire, HungTransferWaitsHoldingNoLock) {
  const auto gate = std::make_shared<winsim::RequestGate>();
  testsupport::PlanUsbFaults("fx20")->Add(Rule(kSetRegister, Fault::Hang(gate)));
  const auto node = Node(Source("fx20").Get());
  HRESULT hung = E_FAIL;
  WhileHung(
      *gate,
      [&] {
        Bytes data = kRegister;
        ULONG returned = 0;
        hung = Send(node.Get(), Request(kFx20Set, 5, kSet), data, returned);
      },
      [&] {
        Bytes version(4);
        ULONG returned = 0;
        EXPECT_EQ(Send(node.Get(), Request(kFx20Set, 1, kGet), version, returned), S_OK);
        EXPECT_EQ(Register0203(), (Bytes{0x00, 0x00}));
      });
  EXPECT_EQ(hung, S_OK);
  EXPECT_EQ(Register0203(), (Bytes{0x04, 0x05}));
}

}  // namespace
