// The type-0 module's bootloader, from the device's side.
#include "BootloaderA.h"

#include <algorithm>

#include "BootloaderChecks.h"

namespace winsim {

namespace {

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kReplyHeader = 0x08;
constexpr uint8_t kAckOk = 0x00;
constexpr uint8_t kAckHeader = 0x51;
constexpr uint8_t kAckCrc = 0x52;
constexpr uint8_t kAckEmpty = 0x53;
constexpr uint8_t kAckTooLong = 0x54;
constexpr uint8_t kAckLength = 0x55;
// That is 133 bytes. A packet whose L is larger gets the 0x54 acknowledgement.
constexpr std::size_t kLongest = 1 + 4 + 128;  // command, address and the largest program data

constexpr uint8_t kConnection = 0x12;
constexpr uint8_t kUnlock = 0x21;
constexpr uint8_t kErase = 0x23;
constexpr uint8_t kProgram = 0x20;
constexpr uint8_t kVerify = 0x26;
constexpr uint8_t kStart = 0x40;
constexpr uint8_t kCoreReply = 0x3B;
constexpr uint8_t kVerifyReply = 0x32;

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kLocked = 0x01;
constexpr uint8_t kWrongPassword = 0x02;
constexpr uint8_t kUnknownCommand = 0x04;
constexpr uint8_t kOutOfRange = 0x05;
constexpr uint8_t kInvalid = 0x06;
constexpr uint8_t kNotErased = 0x07;
constexpr uint8_t kAlignment = 0x0A;
constexpr uint8_t kVerificationLength = 0x0B;

// These alignment and length limits apply only when settings_.publishedLimits is on.
constexpr std::size_t kWordSize = 8;  // the flash programs 64-bit words
constexpr uint32_t kShortestVerification = 0x400;
constexpr uint32_t kLongestVerification = 0x10000;

// Device times: a sector's erase; a verification's range check, after which it acknowledges, and its CRC, after
// which it replies (both from the packet's arrival).
constexpr std::chrono::duration<double, std::milli> kSectorErase{4};
constexpr std::chrono::duration<double, std::milli> kRangeCheck{150};
constexpr std::chrono::duration<double, std::milli> kCrcDone{390};

uint32_t Word(std::span<const uint8_t> bytes) {
  // Reads four bytes little-endian. The top byte is widened to uint32_t before its 24-bit shift.
  // The caller must supply at least four bytes.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

BootloaderA::BootloaderA(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings)
    : Bootloader(std::move(flash), settings) {}

Bootloader::Answer BootloaderA::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  // Any refusal is an address NACK that still counts the written bytes.
  const I2cResult refused{I2cStatus::kAddressNack, static_cast<uint32_t>(write.size()), 0};
  // A write with no read is a packet. A transaction with neither a write nor a read has no effect.
  if (read.empty()) return write.empty() ? Answer{} : Packet(write);
  if (write.size() == 1) {
    // Only a one-byte read can follow a stray header byte.
    if (read.size() != 1) return {refused};
    read[0] = kAckHeader;
    return {{I2cStatus::kOk, 1, 1}};
  }
  // A read must repeat exactly the last packet's first two bytes, which are the 0x80 header and
  // the low byte of L.
  if (write.size() != 2 || !head_ || !std::equal(write.begin(), write.end(), head_->begin())) return {refused};
  // A flash timeout sets this flag. The flag costs exactly one read, which sleeps and then fails,
  // and the following read finds the queue as Outcome left it.
  if (timedOut_) {
    timedOut_ = false;
    return {TimedOut(write)};
  }
  // Take fails when more bytes are asked for than are currently out.
  if (!replies_.Take(read)) return {refused};
  return {{I2cStatus::kOk, 2, static_cast<uint32_t>(read.size())}};
}

uint8_t BootloaderA::Framing(std::span<const uint8_t> packet) {
  // The packet is never empty here, because Transfer passes only non-empty writes to Packet.
  if (packet[0] != kHeader || packet.size() < 3) return kAckHeader;
  // L counts the command byte and the data. For example, an erase carries 8 data bytes, so L = 9
  // and the whole packet is 3 + 9 + 4 = 16 bytes.
  const std::size_t length = packet[1] | packet[2] << 8;
  if (length == 0) return kAckEmpty;
  if (length > kLongest) return kAckTooLong;
  if (packet.size() != 3 + length + 4) return kAckLength;
  const uint32_t crc = PacketCrc32(packet.subspan(3, length));
  // The CRC-32 covers the L bytes that start at the command, and the packet ends with it in four
  // little-endian bytes.
  return crc == Word(packet.subspan(3 + length)) ? kAckOk : kAckCrc;
}

Bootloader::Answer BootloaderA::Packet(std::span<const uint8_t> packet) {
  // A new packet discards unread replies, any pending timeout and the previous head, so later
  // reads see only this packet's answers.
  replies_.Clear();
  timedOut_ = false;
  head_.reset();
  // The head is kept for badly framed packets too, so that their non-zero acknowledgement can
  // still be read.
  if (packet.size() >= 2) head_ = std::array<uint8_t, 2>{packet[0], packet[1]};
  const uint8_t ack = Framing(packet);
  const I2cResult written{I2cStatus::kOk, static_cast<uint32_t>(packet.size()), 0};
  if (ack != kAckOk) {
    replies_.Push(ack);
    return {written};
  }
  const std::size_t length = packet[1] | packet[2] << 8;
  // The data are the L - 1 bytes that follow the command byte at offset 3.
  Answer answer = Command(packet[3], packet.subspan(4, length - 1));
  // Unless power was lost, the wire result is always the whole write accepted. Commands return an
  // empty result for that reason.
  if (answer.event != Event::kPowerLoss) answer.result = written;
  return answer;
}

const std::map<uint8_t, BootloaderA::Entry>& BootloaderA::Commands() {
  using A = BootloaderA;
  static const std::map<uint8_t, Entry> commands = {
      {kConnection, {false, {}, &A::Connect}},
      {kUnlock, {false, {}, &A::Unlock}},
      {kErase, {true, {}, &A::Erase}},
      {kProgram, {true, {}, &A::Program}},
      {kVerify, {true, kRangeCheck, &A::Verify}},
      {kStart, {false, {}, &A::Invalid}},
  };
  return commands;
}

Bootloader::Answer BootloaderA::Command(uint8_t command, std::span<const uint8_t> data) {
  // Every well-framed command counts toward the fault plan, including unknown commands and start.
  const Strike strike = StrikeOf(command);
  if (strike == Strike::kRefuse) {
    // A stall gets only the 0x55 acknowledgement, just as a framing error would.
    replies_.Push(kAckLength);
    return {};
  }
  // Only a start with no data and no fault leaves the bootloader, and it queues nothing. A start
  // carrying data reaches Invalid through the table.
  if (command == kStart && data.empty() && strike == Strike::kNone) return {{}, Event::kStartApplication};
  const auto found = Commands().find(command);
  const Entry entry = found == Commands().end() ? Entry{} : found->second;
  // The hold is set before the acknowledgement is pushed, so only the verification's
  // acknowledgement is delayed. The other entries hold for zero time.
  replies_.Hold(entry.ackAfter);
  replies_.Push(kAckOk);
  // Unknown and status-struck commands still get the 0x00 acknowledgement, followed by a core
  // reply.
  if (strike == Strike::kStatus || entry.run == nullptr) {
    QueueCore(strike == Strike::kStatus ? kInvalid : kUnknownCommand);
    return {};
  }
  // The lock is checked only after the acknowledgement has been queued.
  if (entry.locked && !unlocked_) {
    QueueCore(kLocked);
    return {};
  }
  const Event event = (this->*entry.run)(data);
  // Power loss turns the transaction into a data NACK with zero bytes moved.
  if (event == Event::kPowerLoss) return {{I2cStatus::kDataNack, 0, 0}, event};
  return {{}, event};
}

Bootloader::Event BootloaderA::Connect(std::span<const uint8_t> data) {
  // A connection packet with no data gets its acknowledgement alone.
  if (!data.empty()) QueueCore(kInvalid);
  return Event::kNone;
}

Bootloader::Event BootloaderA::Invalid(std::span<const uint8_t>) {
  QueueCore(kInvalid);
  return Event::kNone;
}

Bootloader::Event BootloaderA::Unlock(std::span<const uint8_t> data) {
  // A wrong password, or one of the wrong size, clears any earlier unlock.
  unlocked_ =
      data.size() == settings_.password.size() && std::equal(data.begin(), data.end(), settings_.password.begin());
  QueueCore(data.size() != settings_.password.size() ? kInvalid : unlocked_ ? kOk : kWrongPassword);
  return Event::kNone;
}

Bootloader::Event BootloaderA::Erase(std::span<const uint8_t> data) {
  Event event = Event::kNone;
  const uint8_t message = Erased(data, event);
  if (message == kOk) {
    // Sectors are counted by index, end inclusive. For example, first in sector 2 and last in
    // sector 5 give 3 + 1 = 4 sectors, which is 16 ms of hold.
    const uint32_t sectors = Word(data.subspan(4)) / ModuleFlash::kSectorSize - Word(data) / ModuleFlash::kSectorSize;
    replies_.Hold(kSectorErase * (sectors + 1));
  }
  QueueCore(message);
  return event;
}

uint8_t BootloaderA::Erased(std::span<const uint8_t> data, Event& event) {
  if (data.size() != 8) return kInvalid;
  const uint32_t first = Word(data);
  const uint32_t last = Word(data.subspan(4));
  // Last is inclusive, so it must lie below the flash size.
  if (first > last || last >= flash_->Size()) return kOutOfRange;
  return Outcome(flash_->Erase(first, last), event);
}

Bootloader::Event BootloaderA::Program(std::span<const uint8_t> data) {
  Event event = Event::kNone;
  QueueCore(Programmed(data, event));
  return event;
}

uint8_t BootloaderA::Programmed(std::span<const uint8_t> data, Event& event) {
  if (data.size() < 5) return kInvalid;
  const uint32_t address = Word(data);
  const std::span<const uint8_t> bytes = data.subspan(4);
  // The length is compared against the room left after the address, which avoids overflow in
  // address + length.
  if (address >= flash_->Size() || bytes.size() > flash_->Size() - address) return kOutOfRange;
  // Alignment is checked only after the range.
  if (settings_.publishedLimits && (address % kWordSize != 0 || bytes.size() % kWordSize != 0)) return kAlignment;
  const ModuleFlash::Outcome outcome = flash_->Program(address, bytes);
  // A refused program means the bytes were not erased, which is message 7. Every other outcome
  // goes through Outcome.
  return outcome == ModuleFlash::Outcome::kRefused ? kNotErased : Outcome(outcome, event);
}

Bootloader::Event BootloaderA::Verify(std::span<const uint8_t> data) {
  Event event = Event::kNone;
  if (data.size() != 8) {
    QueueCore(kInvalid);
    return event;
  }
  const uint32_t address = Word(data);
  const uint32_t length = Word(data.subspan(4));
  // An address equal to the flash size with length 0 passes this check.
  if (address > flash_->Size() || length > flash_->Size() - address) {
    QueueCore(kOutOfRange);
    return event;
  }
  if (settings_.publishedLimits && (length < kShortestVerification || length > kLongestVerification)) {
    QueueCore(kVerificationLength);
    return event;
  }
  // The whole range is read into memory before the CRC is computed.
  std::vector<uint8_t> bytes(length);
  const ModuleFlash::Outcome outcome = flash_->Read(address, bytes);
  if (outcome != ModuleFlash::Outcome::kDone) {
    // Outcome's message is not queued here. It only records a timeout or a power loss.
    Outcome(outcome, event);
    return event;
  }
  const uint32_t crc = PacketCrc32(bytes);
  const uint8_t content[] = {kVerifyReply, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                             static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
  // This hold follows the queued acknowledgement, so only the CRC reply waits for kCrcDone.
  replies_.Hold(kCrcDone);
  QueueReply(content);
  return event;
}

uint8_t BootloaderA::Outcome(ModuleFlash::Outcome outcome, Event& event) {
  switch (outcome) {
    case ModuleFlash::Outcome::kDone: return kOk;
    case ModuleFlash::Outcome::kRefused: return kOutOfRange;
    case ModuleFlash::Outcome::kTimeout: timedOut_ = true; break;
    case ModuleFlash::Outcome::kPowerLoss: event = Event::kPowerLoss; break;
  }
  // A timeout or a power loss drops everything queued for this packet, the 0x00 acknowledgement
  // included.
  replies_.Clear();
  return kOk;
}

void BootloaderA::QueueCore(uint8_t message) {
  // While a timeout is pending, no core reply is queued behind the failing read.
  if (timedOut_) return;
  const uint8_t content[] = {kCoreReply, message};
  QueueReply(content);
}

void BootloaderA::QueueReply(std::span<const uint8_t> content) {
  const auto length = static_cast<uint16_t>(content.size());
  // Reply layout is 08, L low, L high, content, then the content's CRC-32 little-endian. A core
  // reply is therefore 08 02 00 3B message followed by four CRC bytes, 9 bytes in all.
  const uint8_t head[] = {kReplyHeader, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  replies_.Push(head);
  replies_.Push(content);
  const uint32_t crc = PacketCrc32(content);
  for (int i = 0; i < 4; ++i) replies_.Push(static_cast<uint8_t>(crc >> (8 * i)));
}

}  // namespace winsim
