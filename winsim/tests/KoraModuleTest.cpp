// Golden packets and frames of the flash module's two bootloaders, its faces after selector 12, power-up and the
// start of its application, the profile flag its application keeps in flash, and the flash's rules and faults.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "module/BootloaderChecks.h"
#include "module/KoraModule.h"
#include <winsim/ModuleFlash.h>
#include <winsim/RequestGate.h>
#include "support/I2cSteps.h"

namespace {

using winsim::Fault;
using winsim::I2cStatus;
using winsim::KoraModule;
using winsim::ModuleFlash;
using Bytes = std::vector<uint8_t>;

// The module's I2C address for every step here except those of the bootloader placed at its own
// address.
constexpr uint8_t kAt = 0x48;
constexpr I2cStatus kOk = I2cStatus::kOk;
constexpr I2cStatus kNack = I2cStatus::kAddressNack;

Bytes Repeat(uint8_t value, std::size_t count) { return Bytes(count, value); }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A module of `type` on `bus`, with an application in flash when `application`; built on `on` when given, as a
// re-plugged module powers up on its flash.
struct Module {
  // Type 0 gets boot data at 0x8000 and a 0x20000-byte flash, any other type boot data at 0x10000
  // and 0x40000 bytes; an application means the four version bytes at 0x100 and two bytes at the
  // boot data address, the bytes the application later serves at registers 0x3000 and 0x4000.
  Module(uint8_t type, bool application, winsim::SimKoraModule settings = {}, std::shared_ptr<ModuleFlash> on = {}) {
    settings.mcuType = type;
    settings.bootdataAddress = type == 0 ? 0x8000 : 0x10000;
    // A flash passed in as on keeps everything earlier modules wrote into it.
    settings.flash = flash = on ? on : std::make_shared<ModuleFlash>(type == 0 ? 0x20000 : 0x40000);
    if (application) {
      flash->Load(0x100, Bytes{24, 7, 1, 0});
      flash->Load(settings.bootdataAddress, Bytes{3, 0x80});
    }
    winsim::SimI2cDevice description;
    description.address = kAt;
    description.microcontroller.emplace();
    description.microcontroller->kora = settings;
    module = std::make_shared<KoraModule>(description);
    // Every address the module answers on is attached, so a bootloader at its own address is
    // reachable on this bus.
    for (const auto& [address, port] : module->Ports()) bus.Attach(address, port);
  }
  std::shared_ptr<ModuleFlash> flash;
  std::shared_ptr<KoraModule> module;
  winsim::I2cBus bus;
};

// kConnection and kStart end in the CRC-32 of their fourth byte, little-endian: the check test
// gives 0xDE44613A for 0x12 and 0x5B2151E2 for 0x40, the last four bytes of each packet read in
// reverse.
const Bytes kConnection{0x80, 0x01, 0x00, 0x12, 0x3A, 0x61, 0x44, 0xDE};
const Bytes kStart{0x80, 0x01, 0x00, 0x40, 0xE2, 0x51, 0x21, 0x5B};
const Bytes kUnlock = Join({{0x80, 0x21, 0x00, 0x21}, Repeat(0xFF, 32), {0x02, 0xAA, 0xF0, 0x3D}});
const Bytes kEraseBelowCalibration{0x80, 0x09, 0x00, 0x23, 0x00, 0x00, 0x00, 0x00,
                                   0xFF, 0xF7, 0x01, 0x00, 0xD2, 0x07, 0x1F, 0xD5};
const Bytes kProgram{0x80, 0x09, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xED, 0xD1, 0xA1, 0x6B};
const Bytes kVerify{0x80, 0x09, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x4F, 0x7A, 0xDF, 0xE9};
const Bytes kCoreSuccess{0x08, 0x02, 0x00, 0x3B, 0x00, 0x38, 0x02, 0x94, 0x82};

using Ms = std::chrono::duration<double, std::milli>;

// Device times of bootloader A: a sector's erase; a verification's acknowledgement and reply after its arrival.
constexpr Ms kSectorEraseA{4};
// The reply comes 390 ms after the packet, that is 240 ms after the acknowledgement, which is why
// the verify exchange passes kVerifyReply - kVerifyAck as the reply's wait.
constexpr Ms kVerifyAck{150};
constexpr Ms kVerifyReply{390};

// A read of `length` bytes that the bootloader refuses while it is busy, then `busy` device time waited.
I2cStep Refused(const Bytes& write, std::size_t length, Ms busy) {
  // The write part is acknowledged in full while no byte is read, and the read buffer is expected
  // to keep its 0xEE fill.
  return {kAt, write, length, {kNack, static_cast<uint32_t>(write.size()), 0}, Bytes(length, 0xEE), busy, true};
}

// A packet written, then its acknowledgement and reply read with the packet's first two bytes; an acknowledgement or
// reply that comes only after a device time is first refused.
std::vector<I2cStep> Exchange(const Bytes& packet, const Bytes& reply, Ms ackAfter = {}, Ms replyAfter = {}) {
  // The packet goes out as a plain write; every later read re-sends the packet's first two bytes
  // as its write part, so each of those steps reports 2 bytes written.
  std::vector<I2cStep> steps{{kAt, packet, 0, {kOk, static_cast<uint32_t>(packet.size()), 0}, {}}};
  const Bytes head(packet.begin(), packet.begin() + 2);
  // A zero duration means no wait, so no refused step is added.
  if (ackAfter.count() > 0) steps.push_back(Refused(head, 1, ackAfter));
  steps.push_back({kAt, head, 1, {kOk, 2, 1}, {0x00}});
  // An empty reply means the packet is answered by the one-byte acknowledgement alone, as the
  // connection packet is.
  if (reply.empty()) return steps;
  if (replyAfter.count() > 0) steps.push_back(Refused(head, reply.size(), replyAfter));
  steps.push_back({kAt, head, reply.size(), {kOk, 2, static_cast<uint32_t>(reply.size())}, reply});
  return steps;
}

TEST(BootloaderChecks, CheckValues) {
  EXPECT_EQ(winsim::PacketCrc32(Bytes{0x12}), 0xDE44613Au);
  EXPECT_EQ(winsim::PacketCrc32(Bytes{0x40}), 0x5B2151E2u);
  const std::string text = "123456789";
  // The nine ASCII digits are the usual check input for CRC algorithms, so FrameCrc16 is pinned by
  // its check value 0x31C3.
  EXPECT_EQ(winsim::FrameCrc16(Bytes(text.begin(), text.end())), 0x31C3);
}

TEST(BootloaderA, UnlockEraseProgramVerifyAndStart) {
  Module m(0, true);
  // Selector mode 1 takes the module from its application into bootloader A.
  m.module->SetBootloaderMode(1);
  ASSERT_TRUE(m.module->InBootloader());
  RunSteps(m.bus, Exchange(kConnection, {}));
  // A bare 0xBB write followed by a one-byte read answers 0x51 here, while the application refuses
  // it at the data phase.
  RunSteps(m.bus, {{kAt, {0xBB}, 1, {kOk, 1, 1}, {0x51}}});
  // Programming before the unlock gets an error reply instead of kCoreSuccess.
  RunSteps(m.bus, Exchange(kProgram, {0x08, 0x02, 0x00, 0x3B, 0x01, 0xAE, 0x32, 0x93, 0xF5}));  // locked
  RunSteps(m.bus, Exchange(kUnlock, kCoreSuccess));
  // The reply waits for 126 sector erases, 126 × 4 = 504 ms of device time.
  RunSteps(m.bus, Exchange(kEraseBelowCalibration, kCoreSuccess, {}, kSectorEraseA * 126));
  RunSteps(m.bus, Exchange(kProgram, kCoreSuccess));
  EXPECT_EQ(m.flash->Peek(0x1000, 4), (Bytes{1, 2, 3, 4}));
  // The erase cleared the application's version bytes at 0x100 as well.
  EXPECT_EQ(m.flash->Peek(0x100, 1), (Bytes{0xFF}));
  RunSteps(m.bus, Exchange(kProgram, {0x08, 0x02, 0x00, 0x3B, 0x07}));  // not erased: the reply's head
  // The acknowledgement is refused until 150 ms have passed, and the reply for a further 240 ms.
  RunSteps(m.bus, Exchange(kVerify, {0x08, 0x05, 0x00, 0x32, 0xDE, 0x57, 0x57, 0x01, 0x9E, 0xEE, 0xB9, 0xCF},
                           kVerifyAck, kVerifyReply - kVerifyAck));
  // The start packet is only written; no acknowledgement is read.
  RunSteps(m.bus, {{kAt, kStart, 0, {kOk, 8, 0}, {}}});
  EXPECT_TRUE(m.module->InBootloader()) << "no application left after the erase";
}

TEST(BootloaderA, RefusesBadPacketsAndStrayReads) {
  Module m(0, false);
  Bytes badCrc = kConnection;
  // One bit of the last CRC byte is flipped; the bus still takes all 8 bytes, and the
  // acknowledgement then reads 0x52 instead of the 0x00 a good packet gets.
  badCrc.back() ^= 1;
  const Bytes wrongPassword = Join({{0x80, 0x21, 0x00, 0x21}, Repeat(0x00, 32), {0xA4, 0x54, 0x96, 0xDB}});
  RunSteps(m.bus, {
                      {kAt, badCrc, 0, {kOk, 8, 0}, {}},
                      {kAt, {0x80, 0x01}, 1, {kOk, 2, 1}, {0x52}},
                      {kAt, {0x80, 0x01}, 1, {kNack, 2, 0}, {0xEE}},  // nothing queued
                      {kAt, {0x81, 0x01}, 1, {kNack, 2, 0}, {0xEE}},  // not the last packet's head
                      {kAt, {}, 1, {kNack, 0, 0}, {0xEE}},
                      {kAt, {0x12, 0x34, 0x56}, 0, {kOk, 3, 0}, {}},
                      {kAt, {0x12, 0x34}, 1, {kOk, 2, 1}, {0x51}},
                  });
  // The password is 32 zero bytes in place of kUnlock's 32 0xFF bytes, and the reply is an error
  // rather than kCoreSuccess.
  RunSteps(m.bus, Exchange(wrongPassword, {0x08, 0x02, 0x00, 0x3B, 0x02, 0x14, 0x63, 0x9A, 0x6C}));
}

TEST(BootloaderA, StrikesTheNthCommandOfAKind) {
  winsim::SimKoraModule settings;
  settings.faults = std::make_shared<winsim::FaultPlan<winsim::BootloaderCommand>>();
  // The plan strikes command 0x21, the byte kUnlock carries at index 3; with Once(1) the first
  // unlock passes and the second stalls.
  settings.faults->Add({winsim::BootloaderCommand::Is(0x21), winsim::FaultSchedule::Once(1), Fault::Stall()});
  Module m(0, false, settings);
  RunSteps(m.bus, Exchange(kUnlock, kCoreSuccess));
  // The stalled unlock is taken on the bus, but its acknowledgement reads 0x55 instead of 0x00.
  RunSteps(m.bus, {{kAt, kUnlock, 0, {kOk, 40, 0}, {}}, {kAt, {0x80, 0x21}, 1, {kOk, 2, 1}, {0x55}}});
}

const Bytes kPing{0x5A, 0xA6};
const Bytes kAck{0x5A, 0xA1};
const Bytes kPingResponse{0x5A, 0xA7, 0x00, 0x02, 0x01, 0x50, 0x00, 0x00, 0xAA, 0xEA};
const Bytes kGetMaxPacketSize{0x5A, 0xA4, 0x08, 0x00, 0xD8, 0xBC, 0x07, 0x00, 0x00, 0x01, 0x0B, 0x00, 0x00, 0x00};
const Bytes kEraseFirstSector{0x5A, 0xA4, 0x10, 0x00, 0x78, 0x06, 0x02, 0x00, 0x00, 0x03, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kReadMarker{0x5A, 0xA4, 0x10, 0x00, 0x07, 0xA7, 0x03, 0x00, 0x00, 0x03, 0x0C,
                        0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kWrite{0x5A, 0xA4, 0x10, 0x00, 0x1A, 0x04, 0x04, 0x01, 0x00, 0x03, 0x00,
                   0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kExecute{0x5A, 0xA4, 0x10, 0x00, 0xE8, 0xDC, 0x09, 0x00, 0x00, 0x03, 0x00,
                     0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xFF, 0x1F};

// Send is a plain write and Receive a read with no write part, unlike bootloader A's reads, which
// re-send the packet's head.
I2cStep Send(const Bytes& frame) { return {kAt, frame, 0, {kOk, static_cast<uint32_t>(frame.size()), 0}, {}}; }
I2cStep Receive(const Bytes& bytes) {
  return {kAt, {}, bytes.size(), {kOk, 0, static_cast<uint32_t>(bytes.size())}, bytes};
}

// A command frame: the acknowledgement, its response and the host's acknowledgement.
// A command frame, its acknowledgement and its response; a response that comes only after `busy` device time is
// first refused.
std::vector<I2cStep> Command(const Bytes& frame, const Bytes& response, Ms busy = {}) {
  // A busy response adds one refused read of the response's length between the device's
  // acknowledgement and the response.
  if (busy.count() > 0)
    return {Send(frame), Receive(kAck), Refused({}, response.size(), busy), Receive(response), Send(kAck)};
  return {Send(frame), Receive(kAck), Receive(response), Send(kAck)};
}

TEST(BootloaderB, PingPropertiesEraseReadWriteAndExecute) {
  Module m(1, true);
  // These two bytes at 0x40C come back in the data frame that follows the read command's response.
  m.flash->Load(0x40C, Bytes{0xFE, 0x3D});
  m.module->SetBootloaderMode(1);
  // A ping gets its response with no acknowledgement from either side.
  RunSteps(m.bus, {Send(kPing), Receive(kPingResponse)});
  RunSteps(m.bus, Command(kGetMaxPacketSize, {0x5A, 0xA4, 0x0C, 0x00, 0xD7, 0x87, 0xA7, 0x00, 0x00, 0x02, 0x00, 0x00,
                                              0x00, 0x00, 0x20, 0x00, 0x00, 0x00}));
  RunSteps(m.bus, Command(kReadMarker, {0x5A, 0xA4, 0x0C, 0x00, 0x25, 0x50, 0xA3, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                        0x00, 0x02, 0x00, 0x00, 0x00}));
  // The read's data arrives as a separate data frame, which the host acknowledges, followed by a
  // final response that is acknowledged too.
  RunSteps(m.bus, {Receive({0x5A, 0xA5, 0x02, 0x00, 0xFD, 0xC5, 0xFE, 0x3D}), Send(kAck),
                   Receive({0x5A, 0xA4, 0x0C, 0x00, 0x0E, 0x23, 0xA0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03,
                            0x00, 0x00, 0x00}),
                   Send(kAck)});
  RunSteps(m.bus, Command(kEraseFirstSector,
                          {0x5A, 0xA4, 0x0C, 0x00, 0xBA, 0x55, 0xA0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02,
                           0x00, 0x00, 0x00},
                          Ms{6.5}));  // one sector's erase
  // The first sector also held the application's version bytes at 0x100.
  EXPECT_EQ(m.flash->Peek(0x100, 4), Repeat(0xFF, 4));
  const Bytes written{0x5A, 0xA4, 0x0C, 0x00, 0x23, 0x72, 0xA0, 0x00, 0x00,
                      0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
  // The write command is answered first; the data frame is then sent, acknowledged by the device
  // and answered with the same response again.
  RunSteps(m.bus, Command(kWrite, written));
  RunSteps(m.bus, {Send({0x5A, 0xA5, 0x04, 0x00, 0x12, 0xED, 0x01, 0x02, 0x03, 0x04}), Receive(kAck), Receive(written),
                   Send(kAck)});
  // The four data bytes landed at 0x800.
  EXPECT_EQ(m.flash->Peek(0x800, 4), (Bytes{1, 2, 3, 4}));
  RunSteps(m.bus, Command(kExecute, {0x5A, 0xA4, 0x0C, 0x00, 0xA5, 0x4B, 0xA0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                     0x09, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(m.module->InBootloader()) << "the version bytes were erased";
}

TEST(BootloaderB, RefusesBadFramesMisalignedErasesAndStrayBytes) {
  winsim::SimKoraModule settings;
  // With maxPacketSize 2, the four-byte data frame after the write command below is answered with
  // 0x5A 0xA2 instead of an acknowledgement.
  settings.maxPacketSize = 2;
  Module m(1, false, settings);
  Bytes badCrc = kEraseFirstSector;
  // One bit of byte 4 is flipped, and the device answers 0x5A 0xA2 instead of an acknowledgement.
  badCrc[4] ^= 1;
  const Bytes misaligned{0x5A, 0xA4, 0x10, 0x00, 0x4A, 0x54, 0x02, 0x00, 0x00, 0x03, 0x01,
                         0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Stray bytes that form no frame are taken on the bus, and the read after them is refused.
  RunSteps(m.bus, {Send(badCrc), Receive({0x5A, 0xA2}), Send({0x30, 0x20}), {kAt, {}, 1, {kNack, 0, 0}, {0xEE}}});
  // The misaligned erase is acknowledged and answered, but its response carries 0x65 at index 10,
  // where the aligned erase's response carries 0x00.
  RunSteps(m.bus, Command(misaligned, {0x5A, 0xA4, 0x0C, 0x00, 0xBC, 0x90, 0xA0, 0x00, 0x00, 0x02, 0x65, 0x00, 0x00,
                                       0x00, 0x02, 0x00, 0x00, 0x00}));
  RunSteps(m.bus, Command(kWrite, {0x5A, 0xA4, 0x0C, 0x00, 0x23, 0x72, 0xA0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                   0x04, 0x00, 0x00, 0x00}));
  RunSteps(m.bus, {Send({0x5A, 0xA5, 0x04, 0x00, 0x12, 0xED, 0x01, 0x02, 0x03, 0x04}), Receive({0x5A, 0xA2})});
  RunSteps(m.bus, {Send(kPing), Receive(kPingResponse), Send({0x5A, 0xA5, 0x02, 0x00, 0xFD, 0xC5, 0xFE, 0x3D}),
                   Receive({0x5A, 0xA2})});  // the ping ended the transfer
}

struct Face {
  uint8_t type;
  bool application;
  std::vector<uint8_t> modes;  // selector 12 writes in order
  bool bootloader;             // where the module ends
};

class KoraFaces : public testing::TestWithParam<Face> {};

TEST_P(KoraFaces, SelectorTwelveAndPowerUp) {
  Module m(GetParam().type, GetParam().application);
  // Each mode is written to selector 12 in order before the final state is checked.
  for (const uint8_t mode : GetParam().modes) m.module->SetBootloaderMode(mode);
  EXPECT_EQ(m.module->InBootloader(), GetParam().bootloader);
}

// Type 0 starts in its application only when one is in flash, and mode 1 moves it into the
// bootloader; type 1 returns to its application on mode 0 when it has one, even after repeated 1s
// and 0s, and stays in its bootloader when it has none.
INSTANTIATE_TEST_SUITE_P(Modes, KoraFaces,
                         testing::Values(Face{0, true, {}, false}, Face{0, false, {}, true}, Face{0, true, {1}, true},
                                         Face{1, true, {1, 0}, false}, Face{1, false, {1, 0}, true},
                                         Face{1, true, {1, 1, 0, 0}, false}));

// Each read first writes a two-byte register number: 0x3000 answers the version bytes Module
// loaded at 0x100, 0x3020 answers zeros, 0x4000 the boot data bytes and 0x4800 the four bytes
// loaded at 0x1F800, while the bare 0xBB byte the bootloader answers is refused at the data phase.
TEST(KoraModule, ApplicationServesFlashAndNeverTheReadyByte) {
  Module m(0, true);
  m.flash->Load(0x1F800, Bytes{0x07, 0x80, 0x04, 0x38});
  RunSteps(m.bus, {
                      {kAt, {0x30, 0x00}, 4, {kOk, 2, 4}, {24, 7, 1, 0}},
                      {kAt, {0x30, 0x20}, 2, {kOk, 2, 2}, {0x00, 0x00}},
                      {kAt, {0x40, 0x00}, 2, {kOk, 2, 2}, {0x03, 0x80}},
                      {kAt, {0x48, 0x00}, 4, {kOk, 2, 4}, {0x07, 0x80, 0x04, 0x38}},
                      {kAt, {0xBB}, 1, {I2cStatus::kDataNack, 0, 0}, {0xEE}},
                  });
}

// The OSP profile flag (register 0x4100, byte 0 of the record 0x100 into the boot data) is written into flash: the
// application rewrites its sector, keeps the rest of it, and a module built again on the flash reads the flag back.
// A flash operation that fails refuses the byte.
TEST(KoraModule, ProfileFlagGoesIntoFlashAndOutlivesTheModule) {
  for (const uint8_t type : {0, 1}) {
    SCOPED_TRACE("type " + std::to_string(type));
    Module m(type, true);
    const uint32_t record = type == 0 ? 0x8100 : 0x10100;
    m.flash->Load(record, Bytes{0x01, 0x00, 0x00, 0x80});
    // Writing 0xA5 to register 0x4100 changes only byte 0 of the record; the other three bytes
    // read back as loaded, and the boot data at 0x4000 is unchanged.
    RunSteps(m.bus, {
                        {kAt, {0x41, 0x00, 0xA5}, 0, {kOk, 3, 0}, {}},
                        {kAt, {0x41, 0x00}, 4, {kOk, 2, 4}, {0xA5, 0x00, 0x00, 0x80}},
                        {kAt, {0x40, 0x00}, 2, {kOk, 2, 2}, {0x03, 0x80}},
                    });
    EXPECT_EQ(m.flash->Peek(record, 4), (Bytes{0xA5, 0x00, 0x00, 0x80}));
    EXPECT_EQ(m.flash->Operations(), 3u) << "read, erase and program of the sector";
    // Three operations have run, so index 3 strikes the next flash operation, the first one of the
    // next flag write.
    m.flash->Faults().Add(winsim::FlashFaultAt(3, Fault::Timeout()));
    // The failed write is refused at its data byte, after two bytes were taken.
    RunSteps(m.bus, {{kAt, {0x41, 0x00, 0x5A}, 0, {I2cStatus::kDataNack, 2, 0}, {}}});
    // No application is loaded this time, but the flash still holds the earlier bytes, and the
    // flag written before the fault reads back as 0xA5.
    Module again(type, false, {}, m.flash);
    RunSteps(again.bus, {{kAt, {0x41, 0x00}, 1, {kOk, 2, 1}, {0xA5}}});
  }
}

TEST(KoraModule, IgnoredEntryAndABootloaderAtItsOwnAddress) {
  winsim::SimKoraModule settings;
  // One ignored entry: the first mode 1 leaves the module in its application, and the entry after
  // a mode 0 takes effect.
  settings.ignoredEntries = 1;
  settings.bootloaderAddress = 0x10;
  Module m(1, true, settings);
  m.module->SetBootloaderMode(1);
  EXPECT_FALSE(m.module->InBootloader());
  m.module->SetBootloaderMode(0);
  m.module->SetBootloaderMode(1);
  ASSERT_TRUE(m.module->InBootloader());
  // The bootloader answers at 0x10, while kAt now refuses even its address.
  RunSteps(m.bus, {{0x10, kPing, 0, {kOk, 2, 0}, {}}, {0x10, {}, 10, {kOk, 0, 10}, kPingResponse}});
  RunSteps(m.bus, {{kAt, {}, 2, {kNack, 0, 0}, {0xEE, 0xEE}}});
}

// An application started by its bootloader stays silent until the restart gate opens; one at power-up does not wait.
TEST(KoraModule, RestartGateHoldsTheApplicationStartedByItsBootloader) {
  winsim::SimKoraModule settings;
  settings.restartGate = std::make_shared<winsim::RequestGate>();
  Module m(1, true, settings);
  const I2cStep version{kAt, {0x30, 0x00}, 4, {kOk, 2, 4}, {24, 7, 1, 0}};
  // At power-up the application answers at once, though the gate is still closed.
  RunSteps(m.bus, {version});
  m.module->SetBootloaderMode(1);
  m.module->SetBootloaderMode(0);
  // After entering and leaving the bootloader, the restarted application refuses its address until
  // the gate opens.
  RunSteps(m.bus, {{kAt, {0x30, 0x00}, 4, {kNack, 0, 0}, Repeat(0xEE, 4)}});
  settings.restartGate->Open();
  RunSteps(m.bus, {version});
}

// Scripted replies: writes are taken whole, reads take the script's next bytes across bootloader entries, and a read
// the script cannot fill is refused and ends it; the flash and the application stay as they were.
TEST(KoraModule, ScriptedBootloaderAnswersFromItsScript) {
  winsim::SimKoraModule settings;
  settings.scriptedReplies = std::make_shared<const winsim::Blob>(Bytes{0x00, 0x51, 0xA1, 0xB2, 0xC3});
  Module m(0, true, settings);
  m.module->SetBootloaderMode(1);
  // The unlock write is taken whole without acting on the flash, and the read takes the script's
  // first byte, 0x00.
  RunSteps(m.bus, {{kAt, kUnlock, 0, {kOk, 40, 0}, {}}, {kAt, {0x80, 0x01}, 1, {kOk, 2, 1}, {0x00}}});
  m.module->SetBootloaderMode(1);
  // The next entry continues the script at 0x51 0xA1. A three-byte read finds only 0xB2 0xC3 left,
  // is refused and ends the script, so even the one-byte read after it is refused, while writes
  // are still taken.
  RunSteps(m.bus, {{kAt, {0xBB}, 2, {kOk, 1, 2}, {0x51, 0xA1}},
                   {kAt, {}, 3, {kNack, 0, 0}, {0xEE, 0xEE, 0xEE}},
                   {kAt, {}, 1, {kNack, 0, 0}, {0xEE}},
                   {kAt, {0x5A, 0xA6}, 0, {kOk, 2, 0}, {}}});
  // Neither the unlock nor the script touched the application's bytes.
  EXPECT_EQ(m.flash->Peek(0x100, 4), (Bytes{24, 7, 1, 0}));
  m.module->SetBootloaderMode(0);
  EXPECT_FALSE(m.module->InBootloader());
}

TEST(ModuleFlash, NorRulesAndSectors) {
  ModuleFlash flash(0x2000);
  EXPECT_EQ(flash.Program(0x10, Bytes{1, 2}), ModuleFlash::Outcome::kDone);
  // Byte 0x11 already holds 2, and programming 3 over it is refused.
  EXPECT_EQ(flash.Program(0x11, Bytes{3}), ModuleFlash::Outcome::kRefused);
  // A two-byte program from 0x1FFF would run past 0x1FFF, the flash's last address.
  EXPECT_EQ(flash.Program(0x1FFF, Bytes{1, 2}), ModuleFlash::Outcome::kRefused);
  // Load is not counted as an operation, as the final count shows.
  flash.Load(0x400, Bytes{0});
  // Erasing from 0x3FF to 0x3FF clears the whole sector holding it, so 0x10 reads 0xFF, while
  // 0x400, past the sector boundary, keeps its loaded 0.
  EXPECT_EQ(flash.Erase(0x3FF, 0x3FF), ModuleFlash::Outcome::kDone);
  EXPECT_EQ(flash.Peek(0x10, 1), Bytes{0xFF});
  EXPECT_EQ(flash.Peek(0x400, 1), Bytes{0});
  // Refused because 0x2000 lies past the last address.
  EXPECT_EQ(flash.Erase(0, 0x2000), ModuleFlash::Outcome::kRefused);
  // Only the two completed operations count, the first program and the erase; refused calls, Load
  // and Peek do not.
  EXPECT_EQ(flash.Operations(), 2u);
}

TEST(ModuleFlash, FaultsAtAnOperation) {
  ModuleFlash flash(0x2000);
  // Fault indexes count flash operations from 0: here a program, a program, an erase and another
  // erase.
  flash.Faults().Add(winsim::FlashFaultAt(0, Fault::PowerLoss(0)));
  flash.Faults().Add(winsim::FlashFaultAt(1, Fault::Corrupt({{1, 0x80}})));
  flash.Faults().Add(winsim::FlashFaultAt(2, Fault::Timeout()));
  EXPECT_EQ(flash.Program(0, Bytes{1, 2, 3, 4}), ModuleFlash::Outcome::kPowerLoss);
  // The power loss leaves the first two bytes written and the other two erased.
  EXPECT_EQ(flash.Peek(0, 4), (Bytes{1, 2, 0xFF, 0xFF}));
  EXPECT_EQ(flash.Program(0x10, Bytes{1, 2}), ModuleFlash::Outcome::kDone);
  // The corruption sets 0x80 in byte 1, so the programmed 2 reads 0x82 although the program
  // reports done.
  EXPECT_EQ(flash.Peek(0x10, 2), (Bytes{1, 0x82}));
  EXPECT_EQ(flash.Erase(0, 0x7FF), ModuleFlash::Outcome::kTimeout);
  // A timed-out erase leaves the data in place.
  EXPECT_EQ(flash.Peek(0x10, 1), Bytes{1});
  // Index 3 is the fourth operation, the next erase; despite its power loss, 0x10 reads back
  // erased.
  flash.Faults().Add(winsim::FlashFaultAt(3, Fault::PowerLoss(0)));
  EXPECT_EQ(flash.Erase(0, 0x7FF), ModuleFlash::Outcome::kPowerLoss);
  EXPECT_EQ(flash.Peek(0x10, 1), Bytes{0xFF});
}

TEST(KoraModule, PowerLossSilencesTheModuleUntilItIsBuiltAgain) {
  Module m(0, false);
  m.flash->Faults().Add(winsim::FlashFaultAt(0, Fault::PowerLoss(0)));
  // The unlock touches no flash, so it passes; the erase's first flash operation meets the power
  // loss.
  RunSteps(m.bus, Exchange(kUnlock, kCoreSuccess));
  // The erase is refused at its data phase, and from then on the module refuses even its address,
  // as the connection packet shows.
  RunSteps(m.bus, {{kAt, kEraseBelowCalibration, 0, {I2cStatus::kDataNack, 0, 0}, {}},
                   {kAt, kConnection, 0, {kNack, 0, 0}, {}}});
}

}  // namespace
