// Golden wire bytes of the AP1302: plain and read-only registers, the sensor transfer engine and the image sensor
// behind it, the work mode, the resets and the registers that follow the stream.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "module/AP1302.h"
#include "support/I2cSteps.h"

namespace {

using winsim::AP1302;
using winsim::I2cStatus;

constexpr uint8_t kAt = 0x3D;
constexpr I2cStatus kOk = I2cStatus::kOk;

winsim::SimImageSensor Sensor(uint8_t sid, uint16_t chipId, uint16_t fuseBase) {
  winsim::SimImageSensor sensor;
  sensor.sid = sid;
  sensor.chipId = chipId;
  sensor.fuseBase = fuseBase;
  sensor.fuseWords = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007};
  sensor.contents = {{0x31FE, {0x00, 0x31}}};
  return sensor;
}

std::shared_ptr<AP1302> Attach(winsim::I2cBus& bus, winsim::SimAP1302 settings = {}) {
  winsim::SimI2cDevice description;
  description.address = kAt;
  description.contents = {{0x6002, {0x00, 0x00}}};
  if (settings.sensors.empty()) settings.sensors = {Sensor(0x6C, 0x2557, 0x34C0)};
  description.ap1302 = settings;
  auto device = std::make_shared<AP1302>(description);
  bus.Attach(kAt, device);
  return device;
}

// The rows that program one transfer: the seven registers in the order the engine takes them.
std::vector<I2cStep> Program(std::vector<std::vector<uint8_t>> words) {
  const uint8_t regs[] = {0xA8, 0xAA, 0xA0, 0xA2, 0xA4, 0xA6, 0xAC};
  std::vector<I2cStep> steps;
  for (std::size_t i = 0; i < words.size(); ++i) {
    steps.push_back({kAt, {0x60, regs[i], words[i][0], words[i][1]}, 0, {kOk, 4, 0}, {}});
  }
  return steps;
}

std::vector<I2cStep> ReadSensor(uint8_t sid, uint8_t regHigh, uint8_t regLow) {
  return Program(
      {{0x00, 0x00}, {0x00, 0x02}, {0x03, sid}, {regHigh, regLow}, {0x00, 0x00}, {0x60, 0xA4}, {0x60, 0x32}});
}

std::vector<I2cStep> WriteSensor(uint8_t sid, uint8_t regHigh, uint8_t regLow, uint8_t valueHigh, uint8_t valueLow) {
  return Program(
      {{0x00, 0x00}, {0x00, 0x02}, {0x00, 0x00}, {valueHigh, valueLow}, {0xF3, sid}, {regHigh, regLow}, {0x03, 0x01}});
}

const I2cStep kIdle = {kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x60, 0x30}};

TEST(AP1302, PlainAndReadOnlyRegisters) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, {
                    {kAt, {0x00, 0x00}, 2, {kOk, 2, 2}, {0x02, 0x65}},
                    {kAt, {0x00, 0x00, 0x12, 0x34}, 0, {I2cStatus::kDataNack, 2, 0}, {}},  // the chip id
                    {kAt, {0x50, 0x06, 0xC8, 0x00}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x50, 0x06}, 2, {kOk, 2, 2}, {0xC8, 0x00}},
                    {kAt, {0x01, 0x92}, 2, {kOk, 2, 2}, {0xC8, 0x00}},  // current gain follows
                    {kAt, {0x50, 0x0C, 0x00, 0x01, 0x86, 0xA0}, 0, {kOk, 6, 0}, {}},
                    {kAt, {0x00, 0xE8}, 4, {kOk, 2, 4}, {0x00, 0x01, 0x86, 0xA0}},  // current exposure follows
                    {kAt, {0x60, 0x02}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                });
}

TEST(AP1302, ReadTransferLeavesTheSensorValueIn60A4) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, ReadSensor(0x6C, 0x30, 0x00));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x25, 0x57}}});
  RunSteps(bus, ReadSensor(0x6C, 0x31, 0xFE));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x00, 0x31}}});
}

TEST(AP1302, ReadTransferWithoutASensorCompletesWithZero) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, ReadSensor(0x20, 0x30, 0x00));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x00, 0x00}}});
}

TEST(AP1302, WriteTransferReachesTheSensor) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4C, 0x01, 0x00));
  RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x03, 0x00}}});
  EXPECT_EQ(device->Sensor(0x6C)->Peek(0x304C), 0x01);
  EXPECT_EQ(device->Sensor(0x6C)->Peek(0x304D), 0x00);
}

TEST(AP1302, FuseWordsAppearAfterTheReadOut) {
  winsim::I2cBus bus;
  Attach(bus);
  RunSteps(bus, ReadSensor(0x6C, 0x34, 0xCE));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x00, 0x00}}});
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4C, 0x01, 0x00));
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4A, 0x02, 0x10));
  RunSteps(bus, ReadSensor(0x6C, 0x34, 0xCE));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x10, 0x07}}});
  RunSteps(bus, ReadSensor(0x6C, 0x34, 0xC0));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x10, 0x00}}});
}

TEST(AP1302, EngineStaysBusyForTheGivenReads) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.transferBusyReads = 2;
  Attach(bus, settings);
  RunSteps(bus, ReadSensor(0x6C, 0x30, 0x00));
  const I2cStep busy = {kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x60, 0x32}};
  RunSteps(bus, {busy, busy, kIdle, kIdle});
}

TEST(AP1302, EngineThatNeverCompletes) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.transferBusyReads.reset();
  Attach(bus, settings);
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4C, 0x01, 0x00));
  for (int i = 0; i < 30; ++i) RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x03, 0x01}}});
}

TEST(AP1302, BusyBitsStoredByOtherMeansStay) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  device->Poke(0x60AD, 0x01);
  for (int i = 0; i < 3; ++i) RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x00, 0x01}}});
}

TEST(AP1302, WakeRequestLeavesStandby) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.standby = true;
  Attach(bus, settings);
  RunSteps(bus, {
                    {kAt, {0x60, 0x1A}, 2, {kOk, 2, 2}, {0x02, 0x00}},
                    {kAt, {0x60, 0x1A, 0x03, 0x80}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x60, 0x1A}, 2, {kOk, 2, 2}, {0x01, 0x80}},
                    {kAt, {0x60, 0x1A, 0x02, 0x00}, 0, {kOk, 4, 0}, {}},  // back to standby
                    {kAt, {0x60, 0x1A}, 2, {kOk, 2, 2}, {0x02, 0x00}},
                });
}

TEST(AP1302, SensorThatNeverWakes) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.standby = true;
  settings.wakes = false;
  Attach(bus, settings);
  RunSteps(bus, {
                    {kAt, {0x60, 0x1A, 0x03, 0x80}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x60, 0x1A}, 2, {kOk, 2, 2}, {0x03, 0x80}},
                });
}

TEST(AP1302, ResetBitsClearThemselves) {
  winsim::I2cBus bus;
  Attach(bus);
  bus.Write(kAt, std::vector<uint8_t>{0x61, 0x26, 0x00, 0x41});
  RunSteps(bus, {
                    {kAt, {0x61, 0x26, 0x03, 0x41}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x61, 0x26}, 2, {kOk, 2, 2}, {0x00, 0x41}},
                });
  std::vector<uint8_t> stamp(8);
  bus.WriteRead(kAt, std::vector<uint8_t>{0x61, 0x28}, stamp);
  EXPECT_EQ(std::vector<uint8_t>(stamp.begin(), stamp.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(AP1302, GeometryAndFramesFollowTheStream) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  device->SetStream(AP1302::Stream{1920, 1080, 0x47504A4D, std::chrono::steady_clock::now() - std::chrono::seconds(1),
                                   std::chrono::milliseconds(100)});
  RunSteps(bus, {
                    {kAt, {0x20, 0x00}, 4, {kOk, 2, 4}, {0x07, 0x80, 0x04, 0x38}},
                    {kAt, {0x20, 0x12}, 2, {kOk, 2, 2}, {0x00, 0x01}},
                });
  std::vector<uint8_t> count(2);
  bus.WriteRead(kAt, std::vector<uint8_t>{0x00, 0x02}, count);
  EXPECT_GE(count[0], 10);
  bus.Write(kAt, std::vector<uint8_t>{0x61, 0x26, 0x02, 0x00});
  bus.WriteRead(kAt, std::vector<uint8_t>{0x00, 0x02}, count);
  EXPECT_LT(count[0], 10);
  device->SetStream(std::nullopt);
  RunSteps(bus, {{kAt, {0x20, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x00}}});
}

}  // namespace
