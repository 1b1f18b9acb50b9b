// Golden wire bytes of the AP1302: plain and read-only registers, the sensor transfer engine and the image sensor
// behind it, the work mode, the resets and the registers that follow the stream; its boot-data stage and reset line,
// its bring-up by hand and the sensor window that opens.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "i2c/MemoryDevice.h"
#include "module/AP1302.h"
#include "support/I2cSteps.h"

namespace {

using winsim::AP1302;
using winsim::I2cStatus;

constexpr uint8_t kAt = 0x3D;
constexpr uint8_t kEeprom = 0x54;
constexpr I2cStatus kOk = I2cStatus::kOk;

// Fuse word i is served at fuseBase + 2·i once the sensor's fuse readout has run. With base
// 0x34C0, register 0x34CE gives word 7, 0x1007, and 0x34C0 gives word 0, 0x1000. The customer id
// 0x0031 is what the tests read at sensor register 0x31FE.
winsim::SimImageSensor Sensor(uint8_t sid, uint16_t chipId, uint16_t fuseBase) {
  winsim::SimImageSensor sensor;
  sensor.sid = sid;
  sensor.chipId = chipId;
  sensor.fuseBase = fuseBase;
  sensor.fuseWords = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007};
  sensor.customerId = 0x0031;
  return sensor;
}

// The processor at 0x3D, powered up on `bus`, where the boot-data EEPROM at 0x54 begins with `eepromFirstByte` (none:
// no EEPROM).
std::shared_ptr<AP1302> Attach(winsim::I2cBus& bus, winsim::SimAP1302 settings = {},
                               std::optional<uint8_t> eepromFirstByte = std::nullopt) {
  winsim::SimI2cDevice description;
  description.address = kAt;
  // With no sensors given there is one at 0x6C with chip id 0x2557, the value the tests read at
  // sensor register 0x3000.
  if (settings.sensors.empty()) settings.sensors = {Sensor(0x6C, 0x2557, 0x34C0)};
  description.ap1302 = settings;
  auto device = std::make_shared<AP1302>(description);
  bus.Attach(kAt, device);
  if (eepromFirstByte) {
    winsim::SimI2cDevice eeprom;
    eeprom.address = kEeprom;
    // The EEPROM holds a single byte, at offset 0. The boot-stage tests vary only this byte.
    eeprom.contents = {{0, {*eepromFirstByte}}};
    bus.Attach(kEeprom, std::make_shared<winsim::MemoryDevice>(eeprom));
  }
  // PowerUp runs after the EEPROM is attached, so the boot-data stage read afterwards can reflect
  // its first byte.
  device->PowerUp(bus);
  return device;
}

// The rows that program one transfer: the seven registers in the order the engine takes them.
std::vector<I2cStep> Program(std::vector<std::vector<uint8_t>> words) {
  // Word i goes to register 0x60:regs[i] as one four-byte write. At most seven words may be
  // passed.
  const uint8_t regs[] = {0xA8, 0xAA, 0xA0, 0xA2, 0xA4, 0xA6, 0xAC};
  std::vector<I2cStep> steps;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Each write expects success, with all four bytes taken and nothing read.
    steps.push_back({kAt, {0x60, regs[i], words[i][0], words[i][1]}, 0, {kOk, 4, 0}, {}});
  }
  return steps;
}

std::vector<I2cStep> ReadSensor(uint8_t sid, uint8_t regHigh, uint8_t regLow) {
  // The third word carries the sensor id in its low byte and the fourth the sensor register. The
  // last word, 0x6032 written to 0x60AC, starts the transfer; when it ends, bit 1 is gone and
  // 0x60AC reads 0x6030 (kIdle).
  return Program(
      {{0x00, 0x00}, {0x00, 0x02}, {0x03, sid}, {regHigh, regLow}, {0x00, 0x00}, {0x60, 0xA4}, {0x60, 0x32}});
}

std::vector<I2cStep> WriteSensor(uint8_t sid, uint8_t regHigh, uint8_t regLow, uint8_t valueHigh, uint8_t valueLow) {
  // The value sits in the fourth word, the sensor id in the fifth word's low byte and the register
  // in the sixth. The start word 0x0301 reads back as 0x0300 once the write has finished.
  return Program(
      {{0x00, 0x00}, {0x00, 0x02}, {0x00, 0x00}, {valueHigh, valueLow}, {0xF3, sid}, {regHigh, regLow}, {0x03, 0x01}});
}

// The status read after a finished read transfer: the 0x6032 that started it comes back as 0x6030.
const I2cStep kIdle = {kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x60, 0x30}};

TEST(AP1302, PlainAndReadOnlyRegisters) {
  winsim::I2cBus bus;
  Attach(bus);
  // A write to the chip id register is refused at its first data byte: the two register-address
  // bytes count as sent, then a data NACK. 0x5006 stores plainly and 0x0192 shows the same value.
  // The 32-bit 0x500C likewise shows at 0x00E8, and with no EEPROM the stage at 0x6002 is 0.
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
  // Sensor register 0x3000 gives the chip id 0x2557; 0x31FE gives the customer id 0x0031.
  RunSteps(bus, ReadSensor(0x6C, 0x30, 0x00));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x25, 0x57}}});
  RunSteps(bus, ReadSensor(0x6C, 0x31, 0xFE));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x00, 0x31}}});
}

TEST(AP1302, ReadTransferWithoutASensorCompletesWithZero) {
  winsim::I2cBus bus;
  Attach(bus);
  // Only 0x6C is attached, so 0x20 answers nobody. The transfer still finishes and leaves 0 in
  // 0x60A4.
  RunSteps(bus, ReadSensor(0x20, 0x30, 0x00));
  RunSteps(bus, {kIdle, {kAt, {0x60, 0xA4}, 2, {kOk, 2, 2}, {0x00, 0x00}}});
}

TEST(AP1302, WriteTransferReachesTheSensor) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4C, 0x01, 0x00));
  // The start word 0x0301 comes back as 0x0300. The value 0x0100 lands in the sensor high byte
  // first, at 0x304C and 0x304D.
  RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x03, 0x00}}});
  EXPECT_EQ(device->Sensor(0x6C)->Peek(0x304C), 0x01);
  EXPECT_EQ(device->Sensor(0x6C)->Peek(0x304D), 0x00);
}

TEST(AP1302, FuseWordsAppearAfterTheReadOut) {
  winsim::I2cBus bus;
  Attach(bus);
  // Before the two writes below, the fuse register reads 0. After them it holds the words from
  // Sensor: 0x34CE gives 0x1007 and 0x34C0 gives 0x1000.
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
  // With transferBusyReads at 2 the first two status reads still show the start word 0x6032. Every
  // later read shows the idle 0x6030.
  RunSteps(bus, {busy, busy, kIdle, kIdle});
}

TEST(AP1302, EngineThatNeverCompletes) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  // An empty transferBusyReads means the engine never finishes: each of the 30 status reads still
  // shows 0x0301.
  settings.transferBusyReads.reset();
  Attach(bus, settings);
  RunSteps(bus, WriteSensor(0x6C, 0x30, 0x4C, 0x01, 0x00));
  for (int i = 0; i < 30; ++i) RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x03, 0x01}}});
}

TEST(AP1302, BusyBitsStoredByOtherMeansStay) {
  winsim::I2cBus bus;
  const auto device = Attach(bus);
  // A bit placed in the low byte of 0x60AC by Poke, not by a transfer, is left alone by status
  // reads.
  device->Poke(0x60AD, 0x01);
  for (int i = 0; i < 3; ++i) RunSteps(bus, {{kAt, {0x60, 0xAC}, 2, {kOk, 2, 2}, {0x00, 0x01}}});
}

TEST(AP1302, WakeRequestLeavesStandby) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.standby = true;
  Attach(bus, settings);
  // In standby 0x601A reads 0x0200. Writing 0x0380 wakes the sensor and reads back as 0x0180, with
  // bit 9 dropped; writing 0x0200 returns to standby.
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
  // With wakes false the written 0x0380 reads back unchanged.
  RunSteps(bus, {
                    {kAt, {0x60, 0x1A, 0x03, 0x80}, 0, {kOk, 4, 0}, {}},
                    {kAt, {0x60, 0x1A}, 2, {kOk, 2, 2}, {0x03, 0x80}},
                });
}

TEST(AP1302, ResetBitsClearThemselves) {
  winsim::I2cBus bus;
  Attach(bus);
  // Bits 8 and 9 written as 0x0341 read back as 0x0041: those two clear themselves and the rest
  // stay. Afterwards the first four bytes at 0x6128 read as zero.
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
  // A 1920×1080 stream started a second ago at 100 ms per frame. 0x2000 gives 0x0780 and 0x0438,
  // and the first byte at 0x0002 is at least 1 s / 100 ms = 10. Writing 0x0200 to 0x6126 brings
  // that byte below 10, and once the stream is cleared 0x2000 reads 0.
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

// The boot-data stage after power-up: what the EEPROM's first byte gives, or the stage the processor is caught in.
struct BootCase {
  const char* name;
  std::optional<uint8_t> eepromFirstByte;
  // When set, the stage the processor is caught in; it wins over what the EEPROM's first byte
  // would give.
  std::optional<uint16_t> heldStage;
  std::vector<uint8_t> stage;
};

class AP1302Boot : public testing::TestWithParam<BootCase> {};

TEST_P(AP1302Boot, StageFollowsTheBootData) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.bootStage = GetParam().heldStage;
  Attach(bus, settings, GetParam().eepromFirstByte);
  RunSteps(bus, {{kAt, {0x60, 0x02}, 2, {kOk, 2, 2}, GetParam().stage}});
}

// A first byte of 3 or 2 gives stage 0xFFFF. Any other byte, an erased 0xFF or no EEPROM gives 0.
// A held stage of 0x0001 wins over a version-3 header.
INSTANTIATE_TEST_SUITE_P(Stages, AP1302Boot,
                         testing::Values(BootCase{"Version3Header", 3, std::nullopt, {0xFF, 0xFF}},
                                         BootCase{"Version2Header", 2, std::nullopt, {0xFF, 0xFF}},
                                         BootCase{"NoHeader", 0x5A, std::nullopt, {0x00, 0x00}},
                                         BootCase{"Erased", 0xFF, std::nullopt, {0x00, 0x00}},
                                         BootCase{"NoEeprom", std::nullopt, std::nullopt, {0x00, 0x00}},
                                         BootCase{"CaughtBetweenStages", 3, 0x0001, {0x00, 0x01}}),
                         [](const auto& info) { return std::string(info.param.name); });

const I2cStep kStageRead = {kAt, {0x60, 0x02}, 2, {kOk, 2, 2}, {}};

// A read of the stage register 0x6002 that expects `stage` back.
I2cStep StageReads(std::vector<uint8_t> stage) {
  I2cStep step = kStageRead;
  step.answer = std::move(stage);
  return step;
}

// Held in reset the processor answers nothing; released, it loads its boot data again, its held stage gone unless it
// sticks.
TEST(AP1302, ResetPulseLoadsTheBootDataAgain) {
  // Each pass uses a fresh bus and device, so the two cases do not share state.
  for (const bool sticks : {false, true}) {
    winsim::I2cBus bus;
    winsim::SimAP1302 settings;
    settings.bootStage = 0x1234;
    settings.bootStageSticks = sticks;
    const auto device = Attach(bus, settings, 0xFF);
    RunSteps(bus, {StageReads({0x12, 0x34})});
    // The write carries two EEPROM address bytes, 0x0000, then the byte 0x03.
    bus.Write(kEeprom, std::vector<uint8_t>{0x00, 0x00, 0x03});  // a header written meanwhile
    device->SetResetLine(false, bus);
    // With the reset line low, the processor's address is not acknowledged and nothing is read.
    RunSteps(bus, {{kAt, {0x60, 0x02}, 2, {I2cStatus::kAddressNack, 0, 0}, {0xEE, 0xEE}}});
    device->SetResetLine(true, bus);
    // After release the processor reads the new header 3, giving 0xFFFF. When the held stage
    // sticks, 0x1234 survives the reset instead.
    RunSteps(bus, {StageReads(sticks ? std::vector<uint8_t>{0x12, 0x34} : std::vector<uint8_t>{0xFF, 0xFF})});
  }
}

TEST(AP1302, LevelWithoutAPulseChangesNothing) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.bootStage = 0x0001;
  const auto device = Attach(bus, settings, 3);
  // Driving the line high without first taking it low is no pulse, so the held stage 0x0001 stays.
  device->SetResetLine(true, bus);
  RunSteps(bus, {StageReads({0x00, 0x01})});
}

// The device time a write to the advanced registers (0xE000 on) keeps the processor busy.
constexpr std::chrono::milliseconds kAdvancedWrite{20};

// A 32-bit register written, and read back.
I2cStep WriteLong(uint16_t reg, uint32_t value) {
  // Register and value are sent high byte first: WriteLong(0xE008, 0x6C) sends E0 08 00 00 00 6C.
  // A register of 0xE000 or above also carries the device time kAdvancedWrite.
  return {kAt,
          {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 24),
           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)},
          0,
          {kOk, 6, 0},
          {},
          reg >= 0xE000 ? kAdvancedWrite : std::chrono::milliseconds{}};
}

// A four-byte read of `reg`, whose answer is expected high byte first.
I2cStep ReadLong(uint16_t reg, uint32_t value) {
  return {kAt,
          {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)},
          4,
          {kOk, 2, 4},
          {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
           static_cast<uint8_t>(value)}};
}

// The start request writes 0x0014 to 0xF05A. It is at or above 0xE000, so it also carries
// kAdvancedWrite.
const I2cStep kStartRequest = {kAt, {0xF0, 0x5A, 0x00, 0x14}, 0, {kOk, 4, 0}, {}, kAdvancedWrite};

TEST(AP1302, AdvancedWriteKeepsItBusyForItsDeviceTime) {
  winsim::I2cBus bus;
  Attach(bus);
  // With busy cleared, the write step leaves no room for the device time. The immediate read of
  // 0xE008 is refused at its address, and the read after that returns the stored 0x6C.
  I2cStep write = WriteLong(0xE008, 0x6C);
  write.busy = {};
  RunSteps(bus,
           {write,
            {kAt, {0xE0, 0x08}, 4, {I2cStatus::kAddressNack, 0, 0}, {0xEE, 0xEE, 0xEE, 0xEE}, kAdvancedWrite, true},
            ReadLong(0xE008, 0x6C)});
}
const I2cStep kChipIdRead = {kAt, {0x00, 0x00}, 2, {kOk, 2, 2}, {0x02, 0x65}};
const I2cStep kNoChipIdYet = {kAt, {0x00, 0x00}, 2, {kOk, 2, 2}, {0x00, 0x00}};

// The configuration writes that bring the processor up, in their order.
std::vector<I2cStep> BringUp() {
  // Eleven writes, addressed by index 0 to 10 in the BringUp cases below. Only this order opens
  // the window.
  return {WriteLong(0xF038, 0x00200000), WriteLong(0xE008, 0x0000078F), WriteLong(0xF038, 0x002B0000),
          WriteLong(0xE020, 0x04400201), WriteLong(0xF038, 0x002A0000), WriteLong(0xE000, 0x00000490),
          WriteLong(0xE004, 0x0000069A), WriteLong(0xE000, 0x0000049A), WriteLong(0xF038, 0x00290000),
          WriteLong(0xE014, 0x001E00EF), WriteLong(0xE028, 0x001E00EF)};
}

// Register `reg` of sensor `sid` through the window: the addressing transfer, then the reading one.
std::vector<I2cStep> WindowRead(uint8_t sid, uint16_t reg, uint16_t value) {
  // Control 8 with GO at 0xE000 addresses the sensor, after which GO and control both read 0.
  // Control 1 with GO again reads the register: control then reads 1 and 0xE010 holds the value.
  return {WriteLong(0xE008, sid), WriteLong(0xE004, 8), WriteLong(0xE00C, reg), WriteLong(0xE000, 1),
          ReadLong(0xE000, 0),    ReadLong(0xE004, 0),  WriteLong(0xE004, 1),   WriteLong(0xE000, 1),
          ReadLong(0xE000, 0),    ReadLong(0xE004, 1),  ReadLong(0xE010, value)};
}

TEST(AP1302, BroughtUpByHandItsWindowReadsTheSensors) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  // After the start request the chip id reads 0 twice, then 0x0265. 0x0006 reads 1 once, then 0,
  // and the stage reads 0x0002 twice before 0.
  settings.startReads = 2;
  settings.errorReads = 1;
  settings.stageReads = 2;
  settings.sensors = {Sensor(0x6C, 0x2557, 0x34C0), Sensor(0x20, 0x0A56, 0x3800)};
  Attach(bus, settings, 0xFF);
  RunSteps(bus, {kStartRequest, kNoChipIdYet, kNoChipIdYet, kChipIdRead, kChipIdRead});
  RunSteps(bus, BringUp());
  RunSteps(bus, {
                    {kAt, {0x00, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x01}},
                    {kAt, {0x00, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                    StageReads({0x00, 0x02}),
                    StageReads({0x00, 0x02}),
                    StageReads({0x00, 0x00}),
                });
  RunSteps(bus, WindowRead(0x6C, 0x3000, 0x2557));
  RunSteps(bus, WindowRead(0x6C, 0x31FE, 0x0031));
  RunSteps(bus, WindowRead(0x20, 0x3000, 0x0A56));
  // With no sensor at 0x6E the window still completes and returns 0.
  RunSteps(bus, WindowRead(0x6E, 0x3000, 0x0000));  // nobody there
}

TEST(AP1302, StartThatNeverAnswers) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  // An empty startReads keeps the chip id at 0 after the start request; before the request it
  // reads 0x0265.
  settings.startReads.reset();
  Attach(bus, settings);
  RunSteps(bus, {kChipIdRead, kStartRequest});
  for (int i = 0; i < 25; ++i) RunSteps(bus, {kNoChipIdYet});
}

// Bring-ups that leave the window plain storage: a GO neither runs nor clears.
struct BringUpCase {
  const char* name;
  bool start;
  std::vector<std::size_t> writes;  // indices into BringUp(), in the order sent
  // Whether GO clears and control reads 0; otherwise both read back as stored, 1 and 8.
  bool opens;
};

class AP1302BringUp : public testing::TestWithParam<BringUpCase> {};

TEST_P(AP1302BringUp, OpensTheWindowOnlyInOrder) {
  winsim::I2cBus bus;
  Attach(bus, {}, 0xFF);
  // The cases without a start request skip it here, and the window then stays shut.
  if (GetParam().start) RunSteps(bus, {kStartRequest, kChipIdRead});
  const std::vector<I2cStep> bringUp = BringUp();
  for (const std::size_t i : GetParam().writes) RunSteps(bus, {bringUp[i]});
  RunSteps(bus, {WriteLong(0xE008, 0x6C), WriteLong(0xE004, 8), WriteLong(0xE00C, 0x3000), WriteLong(0xE000, 1)});
  RunSteps(bus, GetParam().opens ? std::vector{ReadLong(0xE000, 0), ReadLong(0xE004, 0)}
                                 : std::vector{ReadLong(0xE000, 1), ReadLong(0xE004, 8)});
}

// A second run of writes 0, 1 and 2 starts the sequence over and the window still opens. Swapping
// writes 6 and 7, dropping write 10 or leaving out the start request all keep it shut.
INSTANTIATE_TEST_SUITE_P(
    Orders, AP1302BringUp,
    testing::Values(BringUpCase{"InOrder", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
                    BringUpCase{"WithoutStartRequest", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
                    BringUpCase{"TwoSwapped", true, {0, 1, 2, 3, 4, 5, 7, 6, 8, 9, 10}, false},
                    BringUpCase{"OneMissing", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
                    BringUpCase{"RestartedAfterAStray", true, {0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The processor up, a GO that stays set for `busyReads` reads (none: for ever).
std::shared_ptr<AP1302> BroughtUp(winsim::I2cBus& bus, winsim::SimAP1302 settings) {
  auto device = Attach(bus, settings, 0xFF);
  RunSteps(bus, {kStartRequest, kChipIdRead});
  RunSteps(bus, BringUp());
  return device;
}

TEST(AP1302, WindowGoStaysSetForItsReads) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  // With windowBusyReads at 2, GO reads 1 twice after it is set, then 0 on every later read.
  settings.windowBusyReads = 2;
  BroughtUp(bus, settings);
  RunSteps(bus, {WriteLong(0xE004, 8), WriteLong(0xE000, 1), ReadLong(0xE000, 1), ReadLong(0xE000, 1),
                 ReadLong(0xE000, 0), ReadLong(0xE000, 0)});
}

TEST(AP1302, WindowGoThatNeverClears) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  // An empty windowBusyReads leaves GO at 1 on all 25 reads.
  settings.windowBusyReads.reset();
  BroughtUp(bus, settings);
  RunSteps(bus, {WriteLong(0xE004, 8), WriteLong(0xE000, 1)});
  for (int i = 0; i < 25; ++i) RunSteps(bus, {ReadLong(0xE000, 1)});
}

// A fault sets bit 7 of the control word after the transfer it names, for that sensor only.
TEST(AP1302, WindowFaultsMarkTheControlWord) {
  winsim::I2cBus bus;
  winsim::SimAP1302 settings;
  settings.sensors = {Sensor(0x6C, 0x2557, 0x34C0), Sensor(0x20, 0x0A56, 0x3800)};
  // Each pair is a control value and a sensor id. Sensor 0x20 faults on the control-8 transfer, so
  // control reads 0x80, then 1. Sensor 0x6C faults on control 1, so it reads 0, then 0x81.
  settings.windowFaults = {{8, 0x20}, {1, 0x6C}};
  BroughtUp(bus, settings);
  RunSteps(bus, {WriteLong(0xE008, 0x20), WriteLong(0xE004, 8), WriteLong(0xE00C, 0x3000), WriteLong(0xE000, 1),
                 ReadLong(0xE004, 0x80), WriteLong(0xE004, 1), WriteLong(0xE000, 1), ReadLong(0xE004, 1)});
  RunSteps(bus, {WriteLong(0xE008, 0x6C), WriteLong(0xE004, 8), WriteLong(0xE000, 1), ReadLong(0xE004, 0),
                 WriteLong(0xE004, 1), WriteLong(0xE000, 1), ReadLong(0xE004, 0x81)});
}

}  // namespace
