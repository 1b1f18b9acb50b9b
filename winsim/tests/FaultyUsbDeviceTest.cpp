// Faults injected on a USB device's wire: each effect on control and bulk transfers, and a hung transfer.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/FaultyUsbDevice.h"
#include "support/HungRequest.h"
#include "support/TestUsbDevice.h"

namespace {

using winsim::Fault;
using winsim::FaultPlan;
using winsim::FaultRule;
using winsim::FaultSchedule;
using winsim::SetupPacket;
using winsim::UsbRequest;
using winsim::UsbStatus;

// Setup stages on the wire.
constexpr std::array<uint8_t, 8> kCounting = {0xC0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
// The first two bytes, 0x40 and 0x02, are what the rule UsbRequest::Control(0x40, 0x02) matches,
// so only transfers built from this array meet the stall, short-write and power-loss rules aimed
// at it; each step sends four data bytes with it.
constexpr std::array<uint8_t, 8> kStoreFour = {0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
// Reads back what the device stored: after a two-byte short write it answers with length 2 and
// leaves the rest of its eight-byte buffer at 0xEE.
constexpr std::array<uint8_t, 8> kStored = {0xC0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
constexpr std::array<uint8_t, 8> kBulk = {};  // stands for a bulk transfer in a step

// One transfer: a control transfer with `setup`, or a bulk transfer on `endpoint` when it is not 0. An IN transfer's
// buffer starts as 0xEE so bytes that never crossed the wire show.
struct UsbStep {
  std::array<uint8_t, 8> setup;
  // 0 makes Run issue a control transfer from `setup`. In these cases 0x01 writes to the device
  // and 0x81 reads back what it holds.
  uint8_t endpoint;
  std::vector<uint8_t> sent;  // OUT: the data stage
  // Size of the 0xEE-filled buffer, used only when `sent` is empty.
  std::size_t inLength;
  UsbStatus status;
  // Byte count the wrapper reports, checked for both directions.
  uint32_t length;
  // Compared only for IN steps, since an OUT step's buffer is not checked.
  std::vector<uint8_t> answer;  // IN: the buffer afterwards
};

// A test device behind a fault wrapper whose unplug action counts.
struct FaultyUsb {
  // Members are built in declaration order, so device, plan and the counter exist before `faulty`
  // takes them and captures `this`.
  std::shared_ptr<TestUsbDevice> device = std::make_shared<TestUsbDevice>();
  std::shared_ptr<FaultPlan<UsbRequest>> plan = std::make_shared<FaultPlan<UsbRequest>>();
  std::atomic<int> unplugs{0};
  winsim::FaultyUsbDevice faulty{device, plan, [this] { ++unplugs; }};

  void Run(const std::vector<UsbStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const UsbStep& step = steps[i];
      // An empty `sent` marks the step as IN, so an OUT step with no data stage cannot be written
      // here.
      std::vector<uint8_t> data = step.sent.empty() ? std::vector<uint8_t>(step.inLength, 0xEE) : step.sent;
      const winsim::UsbTransfer transfer = step.endpoint != 0
                                               ? faulty.BulkTransfer(step.endpoint, data)
                                               : faulty.ControlTransfer(SetupPacket::FromBytes(step.setup), data);
      // Both sides are cast to int so that a mismatch is reported as plain numbers; the step index
      // names the failing transfer.
      EXPECT_EQ(static_cast<int>(step.status), static_cast<int>(transfer.status)) << "step " << i;
      EXPECT_EQ(step.length, transfer.length) << "step " << i;
      if (step.sent.empty()) {
        EXPECT_EQ(step.answer, data) << "step " << i;
      }
    }
  }
};

struct EffectCase {
  std::string name;
  FaultRule<UsbRequest> rule;
  std::vector<UsbStep> steps;
  // Device contents after every step has run, showing what actually crossed the wire.
  std::vector<uint8_t> stored;  // what the device holds afterwards
  int unplugs;
};

class UsbFaultEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(UsbFaultEffect, ShowsOnTheWire) {
  const EffectCase& effect = GetParam();
  FaultyUsb usb;
  // One rule per case, added before any transfer, so it applies from the first step on.
  usb.plan->Add(effect.rule);
  usb.Run(effect.steps);
  EXPECT_EQ(effect.stored, usb.device->Stored());
  EXPECT_EQ(effect.unplugs, usb.unplugs.load());
}

// An eight-byte IN buffer no byte of which was written, as after a stall, timeout or missing
// device.
const std::vector<uint8_t> kUntouched(8, 0xEE);

// Corrupt XORs each listed offset: counting byte 1 ^ 0xFF gives 0xFE, byte 8 ^ 0x0F gives 0x07,
// and offset 9 lies past the eight-byte answer and changes nothing. ShortAnswer(3) reports length
// 3 and leaves bytes 3 to 7 at 0xEE. With a null request, Once(1) lets the first transfer through,
// then every later control or bulk transfer reports kNoDevice while the unplug action runs once.
// PowerLoss(2) lets two bytes of a write reach the device, but none on a read.
INSTANTIATE_TEST_SUITE_P(
    Effects, UsbFaultEffect,
    ::testing::Values(
        EffectCase{"StallStrikesOnlyItsRequest",
                   {UsbRequest::Control(0x40, 0x02), FaultSchedule::Always(), Fault::Stall()},
                   {{kStoreFour, 0, {1, 2, 3, 4}, 0, UsbStatus::kStall, 0, {}},
                    {kCounting, 0, {}, 8, UsbStatus::kOk, 8, {1, 2, 3, 4, 5, 6, 7, 8}}},
                   {},
                   0},
        EffectCase{"StallMatchesValueAndIndex",
                   {UsbRequest::Control(0xC0, 0x01, 0x0000, 0x0001), FaultSchedule::Always(), Fault::Stall()},
                   {{kCounting, 0, {}, 8, UsbStatus::kOk, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                    {{0xC0, 0x01, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00}, 0, {}, 8, UsbStatus::kStall, 0, kUntouched}},
                   {},
                   0},
        EffectCase{"TimeOutOnABulkEndpoint",
                   {UsbRequest::Bulk(0x81), FaultSchedule::Always(), Fault::Timeout()},
                   {{kBulk, 0x01, {9, 8, 7}, 0, UsbStatus::kOk, 3, {}},
                    {kBulk, 0x81, {}, 8, UsbStatus::kTimeout, 0, kUntouched}},
                   {9, 8, 7},
                   0},
        EffectCase{"ShortAnswerCutsTheDataStage",
                   {UsbRequest::Control(0xC0, 0x01), FaultSchedule::Always(), Fault::ShortAnswer(3)},
                   {{kCounting, 0, {}, 8, UsbStatus::kOk, 3, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}},
                   {},
                   0},
        EffectCase{"ShortWriteReachesTheDeviceShortened",
                   {UsbRequest::Control(0x40, 0x02), FaultSchedule::Always(), Fault::ShortAnswer(2)},
                   {{kStoreFour, 0, {0x0A, 0x0B, 0x0C, 0x0D}, 0, UsbStatus::kOk, 2, {}},
                    {kStored, 0, {}, 8, UsbStatus::kOk, 2, {0x0A, 0x0B, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}},
                   {0x0A, 0x0B},
                   0},
        EffectCase{"CorruptionFlipsTheAnswer",
                   {UsbRequest::Control(0xC0, 0x01), FaultSchedule::Always(),
                    Fault::Corrupt({{0, 0xFF}, {7, 0x0F}, {9, 0x01}})},
                   {{kCounting, 0, {}, 8, UsbStatus::kOk, 8, {0xFE, 2, 3, 4, 5, 6, 7, 0x07}}},
                   {},
                   0},
        EffectCase{"CorruptionFlipsWhatTheDeviceReceives",
                   {UsbRequest::Bulk(0x01), FaultSchedule::Always(), Fault::Corrupt({{1, 0x80}})},
                   {{kBulk, 0x01, {0x10, 0x20, 0x30, 0x40}, 0, UsbStatus::kOk, 4, {}},
                    {kBulk, 0x81, {}, 4, UsbStatus::kOk, 4, {0x10, 0xA0, 0x30, 0x40}}},
                   {0x10, 0xA0, 0x30, 0x40},
                   0},
        EffectCase{"UnplugLeavesNoDevice",
                   {nullptr, FaultSchedule::Once(1), Fault::Unplug()},
                   {{kStoreFour, 0, {1, 2, 3, 4}, 0, UsbStatus::kOk, 4, {}},
                    {kCounting, 0, {}, 8, UsbStatus::kNoDevice, 0, kUntouched},
                    {kBulk, 0x81, {}, 8, UsbStatus::kNoDevice, 0, kUntouched}},
                   {1, 2, 3, 4},
                   1},
        EffectCase{"PowerLossPassesTheFirstBytesThenUnplugs",
                   {UsbRequest::Control(0x40, 0x02), FaultSchedule::Once(), Fault::PowerLoss(2)},
                   {{kStoreFour, 0, {1, 2, 3, 4}, 0, UsbStatus::kNoDevice, 0, {}},
                    {kStored, 0, {}, 8, UsbStatus::kNoDevice, 0, kUntouched}},
                   {1, 2},
                   1},
        EffectCase{"PowerLossOnAReadPassesNothing",
                   {UsbRequest::Bulk(0x81), FaultSchedule::Once(), Fault::PowerLoss(2)},
                   {{kBulk, 0x81, {}, 8, UsbStatus::kNoDevice, 0, kUntouched}},
                   {},
                   1}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return info.param.name; });

TEST(UsbHang, HoldsNoLockOfTheDevice) {
  FaultyUsb usb;
  const auto gate = std::make_shared<winsim::RequestGate>();
  // Once() hangs only the first store, so nothing else in the test is held.
  usb.plan->Add({UsbRequest::Control(0x40, 0x02), FaultSchedule::Once(), Fault::Hang(gate)});
  WhileHung(
      *gate,
      [&] {
        // This store stays on the gate; it still finishes with kOk and length 4 once released.
        usb.Run({{kStoreFour, 0, {1, 2, 3, 4}, 0, UsbStatus::kOk, 4, {}}});
      },
      [&] {
        // This read is expected to complete while the store waits; a device lock kept across the
        // hang would block it.
        usb.Run({{kCounting, 0, {}, 8, UsbStatus::kOk, 8, {1, 2, 3, 4, 5, 6, 7, 8}}});
      });
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), usb.device->Stored());
  // The wrapper passes the device descriptor through unchanged.
  EXPECT_EQ(usb.device->DeviceDescriptor(), usb.faulty.DeviceDescriptor());
}

}  // namespace
