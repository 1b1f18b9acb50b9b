// Golden wire bytes of the module's microcontroller: plain registers, the extended space behind F0 00, the acting
// control registers, the stream's geometry and the IMU's ready byte.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "module/Microcontroller.h"
#include "support/I2cSteps.h"

namespace {

using winsim::I2cResult;
using winsim::I2cStatus;
using winsim::Microcontroller;

// Each test attaches one Microcontroller at 0x48 to a fresh bus and drives it with RunSteps, where
// each step gives the address, the bytes written, the number of bytes to read, the expected status
// with written and read counts, and the expected read bytes. Between steps the device's state
// changes only through those wire transactions and through SetStream, which the geometry test
// calls between its groups of steps. Attach preloads four bytes at 0x3000 so that the
// plain-register read has known contents.
constexpr uint8_t kAt = 0x48;
constexpr I2cStatus kOk = I2cStatus::kOk;

// imuReadyAfterReads goes into the description's microcontroller settings; std::nullopt, as in
// ImuThatNeverBecomesReady, keeps the IMU from ever reporting ready, and the default 0 serves the
// tests that don't look at the IMU.
std::shared_ptr<Microcontroller> Attach(winsim::I2cBus& bus, std::optional<uint32_t> imuReadyAfterReads = 0) {
  winsim::SimI2cDevice description;
  description.address = kAt;
  description.contents = {{0x3000, {24, 7, 1, 1}}};
  description.microcontroller = winsim::SimI2cDevice::Microcontroller{imuReadyAfterReads};
  auto device = std::make_shared<Microcontroller>(description);
  bus.Attach(kAt, device);
  return device;
}

TEST(Microcontroller, PlainAndExtendedRegisters) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, {
                    {kAt, {0x30, 0x00}, 4, {kOk, 2, 4}, {24, 7, 1, 1}},
                    {kAt, {0x31, 0x3E, 0x18, 0x00}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x31, 0x3E}, 2, {kOk, 2, 2}, {0x18, 0x00}},
                    {kAt, {0xF0, 0x00, 0x52, 0xDE, 0x7F, 0xFF}, 0, {kOk, 6, 0}, {}},
                    {kAt, {0xF0, 0x00, 0x52, 0xDE}, 2, {kOk, 4, 2}, {0x7F, 0xFF}},
                    {kAt, {0x52, 0xDE}, 2, {kOk, 2, 2}, {0x00, 0x00}},  // the plain space is apart
                });
}

// Reading six bytes from 0x312A returns the exposure bytes and then the gain bytes written at
// 0x3118 and 0x3124. Writing 0x4312 to 0x3184 reads back as 0x4012, so the bits 0x0300 don't stay
// set.
TEST(Microcontroller, ActingControlRegisters) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, {
                    {kAt, {0x31, 0x18, 0x00, 0x01, 0x11, 0x70}, 0, {kOk, 6, 0}, {}},  // exposure
                    {kAt, {0x31, 0x24, 0x00, 0xC8}, 0, {kOk, 4, 0}, {}},              // gain
                    {kAt, {0x31, 0x2A}, 6, {kOk, 2, 6}, {0x00, 0x01, 0x11, 0x70, 0x00, 0xC8}},
                    {kAt, {0x31, 0x76}, 2, {kOk, 2, 2}, {0x00, 0x00}},  // standby without a stream
                    {kAt, {0x31, 0x84, 0x43, 0x12}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x31, 0x84}, 2, {kOk, 2, 2}, {0x40, 0x12}},  // the reset bits clear
                });
}

// With a 1280 by 720 stream, 0x3100 reads 0x0500 and 0x02D0, big-endian, and 0x3176 reads 0x0100
// where ActingControlRegisters saw 0x0000 without a stream; clearing the stream makes 0x3100 read
// zero again.
TEST(Microcontroller, GeometryWorkModeAndFramesFollowTheStream) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  device->SetStream(Microcontroller::Stream{1280, 720, 0x59565955,
                                            std::chrono::steady_clock::now() - std::chrono::seconds(1),
                                            std::chrono::milliseconds(100)});
  RunSteps(bus, {
                    {kAt, {0x31, 0x00}, 6, {kOk, 2, 6}, {0x05, 0x00, 0x02, 0xD0, 0x00, 0x50}},
                    {kAt, {0x31, 0x76}, 2, {kOk, 2, 2}, {0x01, 0x00}},
                });
  // The stream started one second back with a 100 ms period, so at least ten frames have passed
  // and the first byte read at 0x318E must be 10 or more.
  std::vector<uint8_t> count(1);
  bus.WriteRead(kAt, std::vector<uint8_t>{0x31, 0x8E}, count);
  EXPECT_GE(count[0], 10);
  device->SetStream(std::nullopt);
  RunSteps(bus, {{kAt, {0x31, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x00}}});
}

TEST(Microcontroller, TimestampCountsFromItsReset) {
  winsim::I2cBus bus;
  Attach(bus);
  // Writing 0x0100 to 0x3184 resets the timestamp, so of the eight bytes read at 0x3186 right
  // after, the first four must still be zero.
  bus.Write(kAt, std::vector<uint8_t>{0x31, 0x84, 0x01, 0x00});
  std::vector<uint8_t> stamp(8);
  bus.WriteRead(kAt, std::vector<uint8_t>{0x31, 0x86}, stamp);
  EXPECT_EQ(std::vector<uint8_t>(stamp.begin(), stamp.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

constexpr std::chrono::milliseconds kImuEnableTime{1500};  // device time

// With imuReadyAfterReads of 1, the ready byte 0x08 appears in the high byte of 0x5000 only after
// the mode 0x0001 is written, the step carrying kImuEnableTime has run and one more read has been
// made; writing 0x0000 drops it back to 0x0000.
TEST(Microcontroller, ImuReadyByteAfterAModeWrite) {
  winsim::I2cBus bus;
  Attach(bus, 1);
  RunSteps(bus, {
                    {kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x00}},  // not started
                    {kAt, {0x50, 0x00, 0x00, 0x01}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x01}, kImuEnableTime},  // before its enable time
                    {kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x01}},                  // one read before ready
                    {kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x08, 0x01}},
                    {kAt, {0x50, 0x00, 0x00, 0x00}, 0, {kOk, 4, 0}, {}},  // reboot stops it
                    {kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                });
}

TEST(Microcontroller, ImuThatNeverBecomesReady) {
  winsim::I2cBus bus;
  Attach(bus, std::nullopt);
  // The mode is written outside RunSteps, and all twenty reads that follow return it without the
  // 0x08 ready byte.
  bus.Write(kAt, std::vector<uint8_t>{0x50, 0x00, 0x00, 0x08});
  for (int i = 0; i < 20; ++i) RunSteps(bus, {{kAt, {0x50, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x08}}});
}

}  // namespace
