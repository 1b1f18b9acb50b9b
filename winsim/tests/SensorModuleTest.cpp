// Golden wire bytes of the sensor modules' devices: the AP1302 module's EEPROM banks with their page buffer, and the
// microcontroller module's sensor identification and silent state.
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "i2c/MemoryDevice.h"
#include "module/Microcontroller.h"
#include "support/I2cSteps.h"

namespace {

using winsim::I2cStatus;
using winsim::SimI2cDevice;

// Two groups of tests run wire steps against devices on a fresh bus: two MemoryDevice banks at
// 0x54 and 0x55, and a Microcontroller at 0x48 set up through AttachMcu. The EEPROM tests show
// that writes wrap within their 128-byte page, while reads run on across pages and wrap within
// their own 64 KiB bank. The microcontroller tests drive the identification status at 0x3006 and
// the silent mode.
constexpr I2cStatus kOk = I2cStatus::kOk;
constexpr uint8_t kLowBank = 0x54;
constexpr uint8_t kHighBank = 0x55;
constexpr uint8_t kMcu = 0x48;

// The two 64 KiB banks of a 128 KiB EEPROM with 128-byte pages, erased.
void AttachEeprom(winsim::I2cBus& bus) {
  for (const uint8_t address : {kLowBank, kHighBank}) {
    SimI2cDevice bank;
    bank.address = address;
    bank.pageSize = 128;
    // Every bank starts as 0x10000 bytes of 0xFF, so any address never written reads 0xFF.
    bank.contents = {{0, std::vector<uint8_t>(0x10000, 0xFF)}};
    bus.Attach(address, std::make_shared<winsim::MemoryDevice>(bank));
  }
}

// Writing four bytes at 0x007E stores 0x11 and 0x22 at 0x7E and 0x7F, then wraps to the page
// start, so 0x33 and 0x44 land at 0x00 and 0x01; a write at 0x80 is in the next page and leaves
// 0x7F alone.
TEST(SensorModuleEeprom, PageWriteWrapsInsideItsPage) {
  winsim::I2cBus bus;
  AttachEeprom(bus);
  RunSteps(bus, {
                    {kLowBank, {0x00, 0x7E, 0x11, 0x22, 0x33, 0x44}, 0, {kOk, 6, 0}, {}},
                    {kLowBank, {0x00, 0x7E}, 4, {kOk, 2, 4}, {0x11, 0x22, 0xFF, 0xFF}},  // reads run on
                    {kLowBank, {0x00, 0x00}, 2, {kOk, 2, 2}, {0x33, 0x44}},              // the wrapped bytes
                    {kLowBank, {0x00, 0x80, 0xAB}, 0, {kOk, 3, 0}, {}},
                    {kLowBank, {0x00, 0x7F}, 2, {kOk, 2, 2}, {0x22, 0xAB}},
                });
}

// Reading two bytes from 0xFFFF returns the last byte and then byte 0 of the same bank, so the
// 0x5A written to the high bank shows there but not in the low bank.
TEST(SensorModuleEeprom, BanksAreApartAndReadsWrapInsideABank) {
  winsim::I2cBus bus;
  AttachEeprom(bus);
  RunSteps(bus, {
                    {kHighBank, {0x00, 0x00, 0x5A}, 0, {kOk, 3, 0}, {}},
                    {kLowBank, {0x00, 0x00}, 1, {kOk, 2, 1}, {0xFF}},
                    {kLowBank, {0xFF, 0xFF}, 2, {kOk, 2, 2}, {0xFF, 0xFF}},
                    {kHighBank, {0xFF, 0xFF}, 2, {kOk, 2, 2}, {0xFF, 0x5A}},
                });
}

// A microcontroller whose identification runs for `busyReads` status reads (none: forever).
void AttachMcu(winsim::I2cBus& bus, std::optional<uint32_t> busyReads, bool silent = false) {
  SimI2cDevice description;
  description.address = kMcu;
  description.contents = {{0x3008, {0x0A, 0x56, 0x04, 0x32}}};
  description.microcontroller.emplace();
  description.microcontroller->sensorIdDoneAfterReads = busyReads;
  description.microcontroller->silent = silent;
  bus.Attach(kMcu, std::make_shared<winsim::Microcontroller>(description));
}

// With busyReads of 2, the two reads after the 0x0001 start write return 0x0001 and the third
// returns 0x0000; the identification bytes preloaded at 0x3008 read back unchanged.
TEST(SensorModuleMcu, IdentificationRunsForItsReadsThenReadsDone) {
  winsim::I2cBus bus;
  AttachMcu(bus, 2);
  RunSteps(bus, {
                    {kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x00}},  // idle
                    {kMcu, {0x30, 0x06, 0x00, 0x01}, 0, {kOk, 4, 0}, {}},
                    {kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x01}},
                    {kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x01}},
                    {kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                    {kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                    {kMcu, {0x30, 0x08}, 4, {kOk, 2, 4}, {0x0A, 0x56, 0x04, 0x32}},
                });
}

TEST(SensorModuleMcu, IdentificationThatNeverEnds) {
  winsim::I2cBus bus;
  AttachMcu(bus, std::nullopt);
  bus.Write(kMcu, std::vector<uint8_t>{0x30, 0x06, 0x00, 0x01});
  for (int i = 0; i < 25; ++i) RunSteps(bus, {{kMcu, {0x30, 0x06}, 2, {kOk, 2, 2}, {0x00, 0x01}}});
}

// A silent microcontroller NACKs its address on writes and reads alike, with zero bytes counted
// either way.
TEST(SensorModuleMcu, SilentAcknowledgesNothing) {
  winsim::I2cBus bus;
  AttachMcu(bus, 0, true);
  RunSteps(bus, {
                    {kMcu, {0x30, 0x06, 0x00, 0x01}, 0, {I2cStatus::kAddressNack, 0, 0}, {}},
                    {kMcu, {0x30, 0x00}, 4, {I2cStatus::kAddressNack, 0, 0}, {0xEE, 0xEE, 0xEE, 0xEE}},
                });
}

}  // namespace
