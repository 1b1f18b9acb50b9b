// Faults injected on the I2C wire: each effect, which requests a plan strikes, and a hung request holding no lock.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "faults/FaultyI2cDevice.h"
#include "support/HungRequest.h"
#include "support/I2cSteps.h"
#include "support/TestRegisterDevice.h"

namespace {

using winsim::Fault;
using winsim::FaultPlan;
using winsim::FaultRule;
using winsim::FaultSchedule;
using winsim::I2cRequest;
using winsim::I2cStatus;

// Bus address of the faulty test device.
constexpr uint8_t kAt = 0x50;
constexpr I2cStatus kOk = I2cStatus::kOk;

// A test device at kAt behind a fault wrapper whose unplug action detaches it from the bus.
struct FaultyBus {
  winsim::I2cBus bus;
  std::shared_ptr<TestRegisterDevice> device = std::make_shared<TestRegisterDevice>();
  std::shared_ptr<FaultPlan<I2cRequest>> plan = std::make_shared<FaultPlan<I2cRequest>>();
  // Counts unplug actions. std::atomic makes the struct neither copyable nor movable, which keeps
  // the this pointer captured below valid.
  std::atomic<int> unplugs{0};

  FaultyBus() {
    // The wrapper sits on the bus in place of the device and consults the shared plan on each
    // request. Its unplug action counts and then detaches kAt, so later requests get an address
    // NACK.
    bus.Attach(kAt, std::make_shared<winsim::FaultyI2cDevice>(kAt, device, plan, [this] {
                 ++unplugs;
                 bus.Detach(kAt);
               }));
  }
};

// A match rule for any request that has a read phase, including a register-pointer write followed
// by a read.
bool Reads(const I2cRequest& request) { return request.readLength > 0; }
// A match rule for requests with no read phase at all.
bool WritesOnly(const I2cRequest& request) { return request.readLength == 0; }

struct EffectCase {
  std::string name;
  FaultRule<I2cRequest> rule;
  // Each step, judging by the rows, gives an address, bytes to write, a read length, the expected
  // status with counts of bytes written and read, and the bytes expected in the read buffer.
  std::vector<I2cStep> steps;
  // Pairs of register and value that the device must hold afterwards.
  std::vector<std::pair<uint32_t, uint8_t>> stored;  // registers of the device afterwards
  int unplugs;
};

class I2cFaultEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(I2cFaultEffect, ShowsOnTheWire) {
  const EffectCase& effect = GetParam();
  FaultyBus faulty;
  faulty.plan->Add(effect.rule);
  RunSteps(faulty.bus, effect.steps);
  for (const auto& [reg, value] : effect.stored) EXPECT_EQ(value, faulty.device->Peek(reg)) << "register " << reg;
  EXPECT_EQ(effect.unplugs, faulty.unplugs.load());
}

// A stall NACKs the address and stores nothing, and a timeout leaves the read buffer at its 0xEE
// seed. A short answer of 2 pads the rest with 0xFF. Corruption XORs: 0x10^0x80=0x90,
// 0x30^0x01=0x31, and offset 5 lies past the three bytes read. Once(1) lets the first write
// through and unplugs on the second. PowerLoss(3) delivers pointer, 0x11 and 0x22, then reports a
// data NACK and detaches.
INSTANTIATE_TEST_SUITE_P(
    Effects, I2cFaultEffect,
    ::testing::Values(EffectCase{"StallNeverReachesTheDevice",
                                 {I2cRequest::ToRegister(kAt, 0x04, 1), FaultSchedule::Once(), Fault::Stall()},
                                 {{kAt, {0x04, 0x11}, 0, {I2cStatus::kAddressNack, 0, 0}, {}},
                                  {kAt, {0x04}, 1, {kOk, 1, 1}, {0x00}}},
                                 {{0x04, 0x00}},
                                 0},
                      EffectCase{"TimeOutNeverReachesTheDevice",
                                 {nullptr, FaultSchedule::Always(), Fault::Timeout()},
                                 {{kAt, {0x04, 0x11}, 0, {I2cStatus::kTimeout, 0, 0}, {}},
                                  {kAt, {0x04}, 1, {I2cStatus::kTimeout, 0, 0}, {0xEE}}},
                                 {{0x04, 0x00}},
                                 0},
                      EffectCase{"ShortAnswerLeavesTheBusHigh",
                                 {Reads, FaultSchedule::Always(), Fault::ShortAnswer(2)},
                                 {{kAt, {0x04, 0x01, 0x02, 0x03}, 0, {kOk, 4, 0}, {}},
                                  {kAt, {0x04}, 4, {kOk, 1, 2}, {0x01, 0x02, 0xFF, 0xFF}}},
                                 {},
                                 0},
                      EffectCase{"CorruptionFlipsBytesOfTheRead",
                                 {Reads, FaultSchedule::Always(), Fault::Corrupt({{0, 0x80}, {2, 0x01}, {5, 0xFF}})},
                                 {{kAt, {0x04, 0x10, 0x20, 0x30}, 0, {kOk, 4, 0}, {}},
                                  {kAt, {0x04}, 3, {kOk, 1, 3}, {0x90, 0x20, 0x31}}},
                                 {{0x04, 0x10}},
                                 0},
                      EffectCase{"CorruptionFlipsBytesTheDeviceReceives",
                                 {WritesOnly, FaultSchedule::Always(), Fault::Corrupt({{1, 0xFF}})},
                                 {{kAt, {0x04, 0x0F}, 0, {kOk, 2, 0}, {}}, {kAt, {0x04}, 1, {kOk, 1, 1}, {0xF0}}},
                                 {{0x04, 0xF0}},
                                 0},
                      EffectCase{"UnplugDetachesOnce",
                                 {nullptr, FaultSchedule::Once(1), Fault::Unplug()},
                                 {{kAt, {0x04, 0x11}, 0, {kOk, 2, 0}, {}},
                                  {kAt, {0x04}, 1, {I2cStatus::kAddressNack, 0, 0}, {0xEE}},
                                  {kAt, {0x04}, 1, {I2cStatus::kAddressNack, 0, 0}, {0xEE}}},
                                 {{0x04, 0x11}},
                                 1},
                      EffectCase{"PowerLossPassesTheFirstBytesThenDetaches",
                                 {WritesOnly, FaultSchedule::Once(), Fault::PowerLoss(3)},
                                 {{kAt, {0x04, 0x11, 0x22, 0x33}, 0, {I2cStatus::kDataNack, 3, 0}, {}},
                                  {kAt, {0x04}, 1, {I2cStatus::kAddressNack, 0, 0}, {0xEE}}},
                                 {{0x04, 0x11}, {0x05, 0x22}, {0x06, 0x00}},
                                 1},
                      EffectCase{"PowerLossBeforeAnyByte",
                                 {nullptr, FaultSchedule::Once(), Fault::PowerLoss(0)},
                                 {{kAt, {0x04, 0x11}, 0, {I2cStatus::kAddressNack, 0, 0}, {}}},
                                 {{0x04, 0x00}},
                                 1}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return info.param.name; });

// Which writes a stall strikes: 'x' struck, '.' passed, one per register written.
struct ScheduleCase {
  std::string name;
  FaultSchedule schedule;
  std::string pattern;
  // By default all eight writes go to register 0x04, the register the rule matches.
  std::vector<uint8_t> registers = std::vector<uint8_t>(8, 0x04);
};

class I2cFaultSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(I2cFaultSchedule, StrikesTheCountedRequests) {
  const ScheduleCase& schedule = GetParam();
  FaultyBus faulty;
  // The rule counts only writes to register 0x04, so writes elsewhere neither advance nor trigger
  // the schedule.
  faulty.plan->Add({I2cRequest::ToRegister(kAt, 0x04, 1), schedule.schedule, Fault::Stall()});
  std::string pattern;
  for (const uint8_t reg : schedule.registers) {
    const uint8_t write[] = {reg, 0x01};
    // A stall shows as an address NACK, which marks the write as struck.
    pattern += faulty.bus.Write(kAt, write).status == I2cStatus::kAddressNack ? 'x' : '.';
  }
  EXPECT_EQ(schedule.pattern, pattern);
}

// As the patterns show, Always(n) and Once(n) pass the first n matching writes. EveryNth(3, 2)
// skips two writes, then strikes every third. Times(2, 1) skips one and strikes two. In the last
// row, 0x04 writes fall at positions 0, 4, 5 and 7, and Once(1) skips the first of them to strike
// position 4.
INSTANTIATE_TEST_SUITE_P(Schedules, I2cFaultSchedule,
                         ::testing::Values(ScheduleCase{"Always", FaultSchedule::Always(), "xxxxxxxx"},
                                           ScheduleCase{"AlwaysAfterThree", FaultSchedule::Always(3), "...xxxxx"},
                                           ScheduleCase{"Once", FaultSchedule::Once(), "x......."},
                                           ScheduleCase{"OnceAfterThree", FaultSchedule::Once(3), "...x...."},
                                           ScheduleCase{"EveryThird", FaultSchedule::EveryNth(3), "x..x..x."},
                                           ScheduleCase{"EveryThirdAfterTwo", FaultSchedule::EveryNth(3, 2),
                                                        "..x..x.."},
                                           ScheduleCase{"TwiceAfterOne", FaultSchedule::Times(2, 1), ".xx....."},
                                           ScheduleCase{"EverySecondTwice", {1, 2, 2}, ".x.x...."},
                                           ScheduleCase{"OtherRegistersAreNotCounted",
                                                        FaultSchedule::Once(1),
                                                        "....x...",
                                                        {0x04, 0x08, 0x09, 0x08, 0x04, 0x04, 0x08, 0x04}}),
                         [](const ::testing::TestParamInfo<ScheduleCase>& info) { return info.param.name; });

// Rules are tried in the order added. On the first write, Once(1) is still skipping, so the Always
// stall answers. On the second, Once(1) is due and its timeout wins. The third falls back to the
// stall. The skipped write still counted toward Once.
TEST(I2cFaultPlan, FirstRuleDueGivesTheFault) {
  FaultyBus faulty;
  faulty.plan->Add({nullptr, FaultSchedule::Once(1), Fault::Timeout()});
  faulty.plan->Add({nullptr, FaultSchedule::Always(), Fault::Stall()});
  std::vector<I2cStatus> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(faulty.bus.Write(kAt, std::vector<uint8_t>{0x04}).status);
  EXPECT_EQ((std::vector{I2cStatus::kAddressNack, I2cStatus::kTimeout, I2cStatus::kAddressNack}), statuses);
}

TEST(I2cHang, HoldsNoLockOfTheBusOrTheDevice) {
  FaultyBus faulty;
  const auto gate = std::make_shared<winsim::RequestGate>();
  faulty.plan->Add({I2cRequest::ToRegister(kAt, 0x04, 1), FaultSchedule::Once(), Fault::Hang(gate)});
  // A second device on the same bus, to show that the bus serves others while one request is held.
  faulty.bus.Attach(0x51, std::make_shared<TestRegisterDevice>());
  // The first action is the held request. The second runs while it waits, and each of its steps
  // must finish: a read at 0x51, a write to another register of the held device, and an Attach.
  // That proves no bus or device lock is held.
  WhileHung(
      *gate,
      [&] {
        RunSteps(faulty.bus, {{kAt, {0x04, 0x5A}, 0, {kOk, 2, 0}, {}}});  // goes through once the gate opens
      },
      [&] {
        RunSteps(faulty.bus, {{0x51, {0x00}, 1, {kOk, 1, 1}, {TestRegisterDevice::kIdentityValue}},
                              {kAt, {0x08, 0x77}, 0, {kOk, 2, 0}, {}}});
        faulty.bus.Attach(0x52, std::make_shared<TestRegisterDevice>());
      });
  // The held write lands once the gate opens, next to the write made while it waited.
  EXPECT_EQ(0x5A, faulty.device->Peek(0x04));
  EXPECT_EQ(0x77, faulty.device->Peek(0x08));
}

}  // namespace
