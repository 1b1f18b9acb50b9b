// Golden wire bytes of the GMSL chips: identifiers, lock and error registers, and the amplitudes that break a link.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gmsl/GmslDeserializer.h"
#include "gmsl/GmslSerializer.h"
#include "support/I2cSteps.h"

namespace {

using winsim::GmslDeserializer;
using winsim::GmslDeserializerModel;
using winsim::GmslDirection;
using winsim::GmslLink;
using winsim::GmslLinkLimits;
using winsim::GmslSerializer;
using winsim::I2cStatus;

constexpr uint8_t kDes = 0x28;
constexpr uint8_t kSer = 0x40;
constexpr I2cStatus kOk = I2cStatus::kOk;

// A read of one register of 16-bit address `reg` answering `value`.
I2cStep Read(uint8_t address, uint16_t reg, uint8_t value) {
  // The register address goes out high byte first, so 0x14C8 is sent as 0x14 then 0xC8, and one
  // byte is read back; the expected counts 2 and 1 match the two address bytes sent and the one
  // byte asked for.
  return {address, {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)}, 1, {kOk, 2, 1}, {value}};
}

// The address bytes and the value go out in one transfer of three bytes, with nothing read back
// and no data expected.
I2cStep Write(uint8_t address, uint16_t reg, uint8_t value) {
  return {address, {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), value}, 0, {kOk, 3, 0}, {}};
}

// One parameter row: the name also becomes the gtest case name, the limits build the link, and the
// steps run in order, so a write changes what later reads in the same row see.
struct LinkCase {
  std::string name;
  GmslLinkLimits limits;
  std::vector<I2cStep> steps;
};

class GmslLinkWire : public ::testing::TestWithParam<LinkCase> {};

// A MAX96716A at 0x28 with a MAX96717 at 0x40 on its link A.
TEST_P(GmslLinkWire, AnswersOnTheWire) {
  // Both chips share this one link object, which lets a transmitter setting written to one chip
  // change the lock and error registers read from the other.
  const auto link = std::make_shared<GmslLink>(GetParam().limits);
  winsim::I2cBus bus;
  // A one-element link vector puts the link on the deserializer's first port.
  bus.Attach(kDes, std::make_shared<GmslDeserializer>(GmslDeserializerModel::kMax96716A,
                                                      std::vector<std::shared_ptr<GmslLink>>{link}));
  bus.Attach(kSer, std::make_shared<GmslSerializer>(link));
  // Steps run in the order listed, and each read must answer the exact byte given.
  RunSteps(bus, GetParam().steps);
}

// In IdentifiersAreReadOnly, a write of 0x12 to 0x000D is refused with a data NACK after both
// address bytes, and the identifier still reads 0xBF. In AmplitudeCodeIsSevenBits, writing 0x80|69
// drops lock exactly as 69 does, yet the register reads back with the top bit set. In
// ForwardAmplitudeBelowTheLockLimitLosesLock, code 70 keeps lock bit 0x08 in 0x0013 and 69 clears
// it. Writing 0x01 back to 0x14CE restores lock while 0x14C8 still holds 69.
INSTANTIATE_TEST_SUITE_P(
    Cases, GmslLinkWire,
    ::testing::Values(
        LinkCase{"IdentifiersAreReadOnly",
                 {},
                 {Read(kDes, 0x000D, 0xBE),
                  Read(kSer, 0x000D, 0xBF),
                  {kSer, {0x00, 0x0D, 0x12}, 0, {I2cStatus::kDataNack, 2, 0}, {}},
                  Read(kSer, 0x000D, 0xBF)}},
        LinkCase{
            "PowerOnValues",
            {},
            {Read(kSer, 0x14C8, 0x6D), Read(kSer, 0x14CE, 0x01), Read(kDes, 0x1495, 0x19), Read(kDes, 0x1595, 0x19),
             Read(kDes, 0x0013, 0x08), Read(kDes, 0x0022, 0x00), Read(kSer, 0x0022, 0x00)}},
        LinkCase{
            "TunedTransmittersKeepTheLinkWhateverTheLimits",
            {{500, 500}, {500, 500}},
            {Write(kSer, 0x14C8, 0x00), Read(kDes, 0x0013, 0x08), Read(kDes, 0x0022, 0x00), Read(kSer, 0x0022, 0x00)}},
        LinkCase{
            "ForwardAmplitudeBelowTheLockLimitLosesLock",
            {{200, 0}, {}},
            {Write(kSer, 0x14CE, 0x3E), Write(kSer, 0x14C8, 70), Read(kDes, 0x0013, 0x08), Write(kSer, 0x14C8, 69),
             Read(kDes, 0x0013, 0x00), Read(kDes, 0x0022, 0x00), Write(kSer, 0x14CE, 0x01), Read(kDes, 0x0013, 0x08)}},
        LinkCase{"ForwardAmplitudeRoundsToWholeMillivolts",
                 {{0, 56}, {}},
                 {Write(kSer, 0x14CE, 0x3E), Write(kSer, 0x14C8, 43), Read(kDes, 0x0022, 0x00), Write(kSer, 0x14C8, 42),
                  Read(kDes, 0x0013, 0x08), Read(kDes, 0x0022, 0x01), Read(kSer, 0x0022, 0x00)}},
        LinkCase{"AmplitudeCodeIsSevenBits",
                 {{200, 0}, {}},
                 {Write(kSer, 0x14CE, 0x3E), Write(kSer, 0x14C8, 0x80 | 69), Read(kDes, 0x0013, 0x00),
                  Read(kSer, 0x14C8, 0x80 | 69)}},
        LinkCase{
            "ReverseManualAmplitudeBelowTheErrorLimitCountsOnTheSerializer",
            {{}, {0, 125}},
            {Write(kDes, 0x1495, 0x8C), Read(kSer, 0x0022, 0x01), Read(kDes, 0x0013, 0x08), Read(kDes, 0x0022, 0x00),
             Write(kDes, 0x1495, 0x8D), Read(kSer, 0x0022, 0x00), Write(kDes, 0x1495, 0x0C), Read(kSer, 0x0022, 0x00)}},
        LinkCase{
            "ReverseAmplitudeBelowTheLockLimitLosesLock",
            {{}, {250, 0}},
            {Write(kDes, 0x1495, 0x98), Read(kDes, 0x0013, 0x00), Write(kDes, 0x1495, 0x99), Read(kDes, 0x0013, 0x08)}},
        LinkCase{
            "LockRegisterKeepsItsOtherBits",
            {{}, {}, false},
            {Write(kDes, 0x0013, 0x41), Read(kDes, 0x0013, 0x41), Read(kDes, 0x0022, 0x01), Read(kSer, 0x0022, 0x01)}},
        LinkCase{
            "UnusedPortIsNeverLocked",
            {},
            {Read(kDes, 0x5009, 0x00), Read(kDes, 0x0023, 0x00), Write(kDes, 0x1595, 0x81), Read(kDes, 0x0013, 0x08)}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// One port of one model: the byte the model answers at 0x000D, plus the addresses of that port's
// lock, error-count and reverse-amplitude registers.
struct PortCase {
  std::string name;
  GmslDeserializerModel model;
  uint8_t id;
  std::size_t port;
  uint16_t lock;
  uint16_t errors;
  uint16_t txAmplitude;
};

class GmslDeserializerPorts : public ::testing::TestWithParam<PortCase> {};

// Only the port that carries the link locks; its reverse amplitude reaches the serializer.
TEST_P(GmslDeserializerPorts, AnswerAtTheirRegisters) {
  const PortCase& row = GetParam();
  // The forward pair and the reverse pair are given separately, so the forward write to 0x14CE and
  // the reverse write of 0x89 each produce one counted error on the opposite chip.
  const auto link = std::make_shared<GmslLink>(GmslLinkLimits{{0, 500}, {0, 100}});
  // The vector is sized so the link lands at index `port`; lower indices stay null and stand for
  // ports with no link attached.
  std::vector<std::shared_ptr<GmslLink>> links(row.port + 1);
  links[row.port] = link;
  winsim::I2cBus bus;
  bus.Attach(kDes, std::make_shared<GmslDeserializer>(row.model, links));
  bus.Attach(kSer, std::make_shared<GmslSerializer>(link));
  // The deserializer's amplitude write is seen on the serializer's 0x0022, while the serializer's
  // 0x14CE write is seen on the deserializer's port-specific error register.
  std::vector<I2cStep> steps = {Read(kDes, 0x000D, row.id),         Read(kDes, row.lock, 0x08),
                                Write(kDes, row.txAmplitude, 0x89), Read(kSer, 0x0022, 0x01),
                                Write(kSer, 0x14CE, 0x3E),          Read(kDes, row.errors, 0x01)};
  // Every other port of the model must read 0x00 at its own lock register. Comparing lock
  // addresses skips the port under test.
  for (const GmslDeserializer::Port& other : GmslDeserializer::PortsOf(row.model)) {
    if (other.lock != row.lock) steps.push_back(Read(kDes, static_cast<uint16_t>(other.lock), 0x00));
  }
  RunSteps(bus, steps);
}

// Port letters map to link indices 0 to 3. On MAX96724 the lock and error registers differ from
// those of the other models. On every model, the amplitude register moves by 0x100 for each port.
INSTANTIATE_TEST_SUITE_P(
    Models, GmslDeserializerPorts,
    ::testing::Values(PortCase{"Max96714A", GmslDeserializerModel::kMax96714, 0xC9, 0, 0x0013, 0x0022, 0x1495},
                      PortCase{"Max96716aA", GmslDeserializerModel::kMax96716A, 0xBE, 0, 0x0013, 0x0022, 0x1495},
                      PortCase{"Max96716aB", GmslDeserializerModel::kMax96716A, 0xBE, 1, 0x5009, 0x0023, 0x1595},
                      PortCase{"Max9296aA", GmslDeserializerModel::kMax9296A, 0x94, 0, 0x0013, 0x0022, 0x1495},
                      PortCase{"Max9296aB", GmslDeserializerModel::kMax9296A, 0x94, 1, 0x5009, 0x0023, 0x1595},
                      PortCase{"Max96724A", GmslDeserializerModel::kMax96724, 0xA2, 0, 0x001A, 0x0035, 0x1495},
                      PortCase{"Max96724B", GmslDeserializerModel::kMax96724, 0xA2, 1, 0x000A, 0x0036, 0x1595},
                      PortCase{"Max96724C", GmslDeserializerModel::kMax96724, 0xA2, 2, 0x000B, 0x0037, 0x1695},
                      PortCase{"Max96724D", GmslDeserializerModel::kMax96724, 0xA2, 3, 0x000C, 0x0038, 0x1795}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// The first three reads return the scripted counts in order. Only then does the link answer from
// its amplitude: 90 against a second forward limit of 100 gives 1.
TEST(GmslLink, ScriptedErrorsComeFirstThenTheLinkAnswers) {
  GmslLink link({{0, 100}, {}});
  link.SetAmplitude(GmslDirection::kForward, 90);
  // The script is set for the forward direction only, so the reverse direction still answers 0
  // below.
  link.ScriptErrors(GmslDirection::kForward, {3, 0, 2});
  std::vector<uint8_t> reads;
  for (int i = 0; i < 4; ++i) reads.push_back(link.TakeErrors(GmslDirection::kForward));
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 2, 1}), reads);
  EXPECT_EQ(0, link.TakeErrors(GmslDirection::kReverse));
}

// MAX96714 is given two links. Passing the same link twice still counts as two, and construction
// throws before any chip is built.
TEST(GmslDeserializer, RefusesMoreLinksThanPorts) {
  const auto link = std::make_shared<GmslLink>();
  EXPECT_THROW(std::make_shared<GmslDeserializer>(GmslDeserializerModel::kMax96714,
                                                  std::vector<std::shared_ptr<GmslLink>>{link, link}),
               std::invalid_argument);
}

}  // namespace
