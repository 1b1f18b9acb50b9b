// Golden wire bytes of the register-map base: addresses, auto-increment, the end of the map, hooked registers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/I2cSteps.h"
#include "support/TestRegisterDevice.h"

namespace {

using winsim::I2cResult;
using winsim::I2cStatus;
using End = winsim::RegisterMapDevice::End;

// One parameterised test builds a TestRegisterDevice from each MapCase's address width, register
// count and end policy, attaches it at 0x50 and replays the case's steps through RunSteps. The
// steps of a case share one device, so a later step sees the registers and the current address
// that earlier steps left. The second suite only checks that the constructor throws
// std::invalid_argument for widths and sizes it doesn't accept. Each lambda passed to
// INSTANTIATE_TEST_SUITE_P names the generated test after the case's name field, so names must
// stay unique.
constexpr uint8_t kAt = 0x50;
constexpr I2cStatus kOk = I2cStatus::kOk;
constexpr I2cStatus kDataNack = I2cStatus::kDataNack;

// addressWidth is the number of address bytes that lead each write, 1 or 2 below; size is the
// register count, and end chooses between wrapping to register 0 and refusing bytes past the last
// register.
struct MapCase {
  std::string name;
  uint8_t addressWidth;
  uint32_t size;
  End end;
  std::vector<I2cStep> steps;
};

class RegisterMap : public ::testing::TestWithParam<MapCase> {};

// In the two-byte cases the address is big-endian: 0x01 0x10 is register 0x0110, below the size
// 0x120, while 0x00 0x10 is another register that reads 0x00. 0x011F is the last register, and
// under kRefuse the address 0x0120 gets only its first byte acknowledged, a written count of 1.
TEST_P(RegisterMap, AnswersOnTheWire) {
  const MapCase& map = GetParam();
  winsim::I2cBus bus;
  // The device is built anew for each case, so no case sees another's writes.
  bus.Attach(kAt, std::make_shared<TestRegisterDevice>(map.addressWidth, map.size, map.end));
  RunSteps(bus, map.steps);
}

// In WrapsToRegisterZeroAtTheEnd the read from 0x0F returns 0x02, then register 0's identity
// value, then register 1. AddressBeyondAWrappingMapWraps writes at 0x14, which lands on 0x04 in a
// 16-register map. Under kRefuse a write at 0x0F acknowledges the address and one data byte, a
// written count of 2, and the read returns one byte followed by 0xFF. Writing 0x81 to register 2
// sets register 1 to 0x81 until register 1 is read. A lone address byte leaves the current address
// at 0x0005.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterMap,
    ::testing::Values(MapCase{"WriteOfAddressAndDataReadsBack",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x04, 0x11, 0x22, 0x33}, 0, {kOk, 4, 0}, {}},
                               {kAt, {0x04}, 3, {kOk, 1, 3}, {0x11, 0x22, 0x33}}}},
                      MapCase{"ReadGoesOnFromTheCurrentAddress",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x04, 0x11, 0x22, 0x33}, 0, {kOk, 4, 0}, {}},
                               {kAt, {0x05}, 0, {kOk, 1, 0}, {}},
                               {kAt, {}, 1, {kOk, 0, 1}, {0x22}},
                               {kAt, {}, 2, {kOk, 0, 2}, {0x33, 0x00}}}},
                      MapCase{"WriteLeavesTheAddressAfterItsLastByte",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x0A, 0xCC}, 0, {kOk, 2, 0}, {}},
                               {kAt, {0x08, 0xAA, 0xBB}, 0, {kOk, 3, 0}, {}},
                               {kAt, {}, 1, {kOk, 0, 1}, {0xCC}}}},
                      MapCase{"WrapsToRegisterZeroAtTheEnd",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x0E, 0x01, 0x02}, 0, {kOk, 3, 0}, {}},
                               {kAt, {0x0F}, 3, {kOk, 1, 3}, {0x02, TestRegisterDevice::kIdentityValue, 0x00}}}},
                      MapCase{"AddressBeyondAWrappingMapWraps",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x14, 0x55}, 0, {kOk, 2, 0}, {}}, {kAt, {0x04}, 1, {kOk, 1, 1}, {0x55}}}},
                      MapCase{"RefusesDataPastTheEnd",
                              1,
                              16,
                              End::kRefuse,
                              {{kAt, {0x0F, 0x01, 0x02}, 0, {kDataNack, 2, 0}, {}},
                               {kAt, {0x0F}, 3, {kOk, 1, 1}, {0x01, 0xFF, 0xFF}}}},
                      MapCase{"RefusesAnAddressBeyondTheMap",
                              1,
                              16,
                              End::kRefuse,
                              {{kAt, {0x10, 0x01}, 2, {kDataNack, 0, 0}, {0xEE, 0xEE}}}},
                      MapCase{"ReadOnlyRegisterRefusesItsByte",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x0F, 0x01, 0x02}, 0, {kDataNack, 2, 0}, {}},
                               {kAt, {0x00, 0x12}, 0, {kDataNack, 1, 0}, {}},
                               {kAt, {0x0F}, 2, {kOk, 1, 2}, {0x01, TestRegisterDevice::kIdentityValue}}}},
                      MapCase{"StatusClearsOnReadAndCommandSetsIt",
                              1,
                              16,
                              End::kWrap,
                              {{kAt, {0x02, 0x81}, 0, {kOk, 2, 0}, {}},
                               {kAt, {0x01}, 2, {kOk, 1, 2}, {0x81, 0x81}},
                               {kAt, {0x01}, 1, {kOk, 1, 1}, {0x00}}}},
                      MapCase{"TwoByteAddressIsBigEndian",
                              2,
                              0x120,
                              End::kWrap,
                              {{kAt, {0x01, 0x10, 0xDE, 0xAD}, 0, {kOk, 4, 0}, {}},
                               {kAt, {0x01, 0x10}, 2, {kOk, 2, 2}, {0xDE, 0xAD}},
                               {kAt, {0x00, 0x10}, 1, {kOk, 2, 1}, {0x00}}}},
                      MapCase{"IncompleteTwoByteAddressIsIgnored",
                              2,
                              0x120,
                              End::kWrap,
                              {{kAt, {0x00, 0x05, 0x77}, 0, {kOk, 3, 0}, {}},
                               {kAt, {0x00, 0x05}, 0, {kOk, 2, 0}, {}},
                               {kAt, {0x00}, 0, {kOk, 1, 0}, {}},
                               {kAt, {}, 1, {kOk, 0, 1}, {0x77}}}},
                      MapCase{"TwoByteAddressWrapsAtTheEnd",
                              2,
                              0x120,
                              End::kWrap,
                              {{kAt, {0x01, 0x1F, 0x66}, 0, {kOk, 3, 0}, {}},
                               {kAt, {0x01, 0x1F}, 2, {kOk, 2, 2}, {0x66, TestRegisterDevice::kIdentityValue}}}},
                      MapCase{"TwoByteAddressRefusedPastTheEnd",
                              2,
                              0x120,
                              End::kRefuse,
                              {{kAt, {0x01, 0x20}, 0, {kDataNack, 1, 0}, {}},
                               {kAt, {0x01, 0x1F, 0x01, 0x02}, 0, {kDataNack, 3, 0}, {}}}},
                      MapCase{"AbsentAddressIsNotAcknowledged",
                              1,
                              16,
                              End::kWrap,
                              {{0x51, {0x04, 0x11}, 2, {I2cStatus::kAddressNack, 0, 0}, {0xEE, 0xEE}},
                               {0x51, {}, 1, {I2cStatus::kAddressNack, 0, 0}, {0xEE}}}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

// BadMap has no end policy; the refusal test uses the two-argument constructor.
struct BadMap {
  std::string name;
  uint8_t addressWidth;
  uint32_t size;
};

class RegisterMapRefusal : public ::testing::TestWithParam<BadMap> {};

TEST_P(RegisterMapRefusal, IsAClearError) {
  EXPECT_THROW(TestRegisterDevice(GetParam().addressWidth, GetParam().size), std::invalid_argument);
}

// A one-byte address reaches 256 registers, so size 257 with width 1 is refused, along with widths
// 0 and 3 and an empty map.
INSTANTIATE_TEST_SUITE_P(Cases, RegisterMapRefusal,
                         ::testing::Values(BadMap{"ZeroWidth", 0, 16}, BadMap{"ThreeBytes", 3, 16},
                                           BadMap{"Empty", 1, 0}, BadMap{"BeyondOneByte", 1, 257}),
                         [](const ::testing::TestParamInfo<BadMap>& info) { return info.param.name; });

}  // namespace
