// The I2C bus's table of addresses: where devices may sit, and what a transaction to an empty address gets.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/I2cSteps.h"
#include "support/TestRegisterDevice.h"

namespace {

using winsim::I2cBus;
using winsim::I2cStatus;

struct AttachCase {
  std::string name;
  uint8_t address;
  std::string error;  // empty: accepted
};

class BusAttach : public ::testing::TestWithParam<AttachCase> {};

TEST_P(BusAttach, TakesOnlyTheAddressesDevicesMayUse) {
  I2cBus bus;
  const AttachCase& attach = GetParam();
  // If Attach throws, the acceptance checks are skipped and the message is compared; if it returns
  // for an address that should be refused, the empty-string check fails against the expected
  // message.
  try {
    bus.Attach(attach.address, std::make_shared<TestRegisterDevice>());
    EXPECT_EQ("", attach.error);
    EXPECT_NE(nullptr, bus.Find(attach.address));
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(error.what(), attach.error);
  }
}

// Accepted addresses run from 0x08 to 0x77 inclusive; 0x00 to 0x07 and 0x78 upward are refused,
// and 0x80 shows that a value past seven bits gets the same message.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BusAttach,
    ::testing::Values(AttachCase{"General", 0x00, "I2C address 0x00 is reserved: devices sit at 0x08-0x77"},
                      AttachCase{"LastReservedLow", 0x07, "I2C address 0x07 is reserved: devices sit at 0x08-0x77"},
                      AttachCase{"FirstUsable", 0x08, ""}, AttachCase{"LastUsable", 0x77, ""},
                      AttachCase{"TenBitPrefix", 0x78, "I2C address 0x78 is reserved: devices sit at 0x08-0x77"},
                      AttachCase{"BeyondSevenBits", 0x80, "I2C address 0x80 is reserved: devices sit at 0x08-0x77"}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

// A refused second attach leaves the first device in place at 0x50, and a null device is refused
// even at a free address.
TEST(I2cBus, RefusesASecondDeviceAtOneAddressAndKeepsTheFirst) {
  I2cBus bus;
  const auto first = std::make_shared<TestRegisterDevice>();
  bus.Attach(0x50, first);
  try {
    bus.Attach(0x50, std::make_shared<TestRegisterDevice>());
    ADD_FAILURE() << "a second device was attached at 0x50";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ("I2C address 0x50 is already taken", error.what());
  }
  EXPECT_EQ(first, bus.Find(0x50));
  EXPECT_THROW(bus.Attach(0x51, nullptr), std::invalid_argument);
}

TEST(I2cBus, DetachedAddressIsNotAcknowledged) {
  I2cBus bus;
  bus.Attach(0x50, std::make_shared<TestRegisterDevice>());
  // Writes register 0x00 and reads one byte, expecting acknowledgement with 1 byte written and 1
  // read, the byte being the device's identity value.
  RunSteps(bus, {{0x50, {0x00}, 1, {I2cStatus::kOk, 1, 1}, {TestRegisterDevice::kIdentityValue}}});
  bus.Detach(0x50);
  // After Detach the address is not acknowledged: nothing is written or read, and the read buffer
  // is expected to keep its 0xEE fill.
  RunSteps(bus, {{0x50, {0x00}, 1, {I2cStatus::kAddressNack, 0, 0}, {0xEE}}});
  // Detaching an address a second time throws.
  EXPECT_THROW(bus.Detach(0x50), std::invalid_argument);
  bus.Attach(0x50, std::make_shared<TestRegisterDevice>());  // the address is free again
}

}  // namespace
