// Faults on a camera's USB wire as a node property meets them: what the caller gets, what the device keeps, and
// whether the camera stays in the world.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/SimWorld.h>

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
const Bytes kRegister = {0x01, 0x02, 0x03, 0x04, 0x05};
const Bytes kUntouched(4, 0xEE);

FaultRule<UsbRequest> Rule(std::function<bool(const UsbRequest&)> match, Fault fault) {
  return {std::move(match), FaultSchedule::Always(), std::move(fault)};
}

// One node property of camera "fx20" under the rules, and what follows.
struct WireCase {
  const char* name;
  std::vector<FaultRule<UsbRequest>> rules;
  uint32_t selector;
  uint32_t flags;
  Bytes data;                   // sent by a SET; the buffer of a GET
  uint32_t result;              // the property's HRESULT
  ULONG returned;               // its returned-bytes count
  Bytes after;                  // the buffer afterwards
  std::optional<Bytes> stored;  // what selector 5 holds afterwards (none: nothing), the camera still attached
  bool attached;
};

class WireFault : public ExtensionUnitTest, public testing::WithParamInterface<WireCase> {};

TEST_P(WireFault, ReachesTheCallerAsThePlatformReportsIt) {
  const WireCase& row = GetParam();
  const auto plan = testsupport::PlanUsbFaults("fx20");
  for (const FaultRule<UsbRequest>& rule : row.rules) plan->Add(rule);
  const auto source = Source("fx20");
  Bytes data = row.data;
  ULONG returned = 99;
  EXPECT_EQ(
      static_cast<uint32_t>(Send(Node(source.Get()).Get(), Request(kFx20Set, row.selector, row.flags), data, returned)),
      row.result);
  EXPECT_EQ(returned, row.returned);
  EXPECT_EQ(data, row.after);
  const std::optional<winsim::SimCamera> camera = World::Get().Find("fx20");
  ASSERT_EQ(camera.has_value(), row.attached);
  if (!camera) return;
  const auto& stored = camera->extensionUnit->stored;
  EXPECT_EQ(stored.contains(5) ? std::optional(stored.at(5)) : std::nullopt, row.stored);
}

INSTANTIATE_TEST_SUITE_P(Effects, WireFault,
                         testing::Values(WireCase{"StalledGetReadsNoErrorFromTheDevice",
                                                  {Rule(kGetVersion, Fault::Stall())},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  0x8007001F,
                                                  0,
                                                  kUntouched,
                                                  std::nullopt,
                                                  true},
                                         WireCase{"StallReadsTheErrorCodeOverTheSameWire",
                                                  {Rule(kGetVersion, Fault::Stall()),
                                                   Rule(kGetErrorCode, Fault::Corrupt({{0, 0x06}}))},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  0x80070490,
                                                  0,
                                                  kUntouched,
                                                  std::nullopt,
                                                  true},
                                         WireCase{"StalledLengthQuery",
                                                  {Rule(kGetTunnelLength, Fault::Stall())},
                                                  6,
                                                  kGet,
                                                  {},
                                                  0x8007001F,
                                                  0,
                                                  {},
                                                  std::nullopt,
                                                  true},
                                         WireCase{"TimedOutSet",
                                                  {Rule(kSetRegister, Fault::Timeout())},
                                                  5,
                                                  kSet,
                                                  kRegister,
                                                  0x80070079,
                                                  0,
                                                  kRegister,
                                                  std::nullopt,
                                                  true},
                                         WireCase{"ShortAnswer",
                                                  {Rule(kGetVersion, Fault::ShortAnswer(2))},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  S_OK,
                                                  2,
                                                  {24, 7, 0xEE, 0xEE},
                                                  std::nullopt,
                                                  true},
                                         WireCase{"CorruptedAnswer",
                                                  {Rule(kGetVersion, Fault::Corrupt({{1, 0xFF}}))},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  S_OK,
                                                  4,
                                                  {24, 0xF8, 3, 0},
                                                  std::nullopt,
                                                  true},
                                         WireCase{"CorruptedSet",
                                                  {Rule(kSetRegister, Fault::Corrupt({{0, 0x80}}))},
                                                  5,
                                                  kSet,
                                                  kRegister,
                                                  S_OK,
                                                  0,
                                                  kRegister,
                                                  Bytes{0x81, 0x02, 0x03, 0x04, 0x05},
                                                  true},
                                         WireCase{"OtherRequestsPass",
                                                  {Rule(kSetRegister, Fault::Stall())},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  S_OK,
                                                  4,
                                                  {24, 7, 3, 0},
                                                  std::nullopt,
                                                  true},
                                         WireCase{"UnplugDuringAGet",
                                                  {Rule(kGetVersion, Fault::Unplug())},
                                                  1,
                                                  kGet,
                                                  kUntouched,
                                                  0x8007048F,
                                                  0,
                                                  kUntouched,
                                                  std::nullopt,
                                                  false},
                                         WireCase{"PowerLossDuringASet",
                                                  {Rule(kSetRegister, Fault::PowerLoss(2))},
                                                  5,
                                                  kSet,
                                                  kRegister,
                                                  0x8007048F,
                                                  0,
                                                  kRegister,
                                                  std::nullopt,
                                                  false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera unplugged by its wire has left the world: its objects fail as unplugged, a new attach with its identity
// answers again.
TEST_F(ExtensionUnitTest, UnpluggedByItsWireTheCameraFailsAsUnplugged) {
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
  EXPECT_EQ(fresh, (Bytes{24, 7, 3, 0}));
}

// A hung transfer holds neither the camera's lock nor the world's: the camera answers other requests meanwhile.
TEST_F(ExtensionUnitTest, HungTransferWaitsHoldingNoLock) {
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
        EXPECT_FALSE(World::Get().Find("fx20")->extensionUnit->stored.contains(5));
      });
  EXPECT_EQ(hung, S_OK);
  EXPECT_EQ(World::Get().Find("fx20")->extensionUnit->stored.at(5), kRegister);
}

}  // namespace
