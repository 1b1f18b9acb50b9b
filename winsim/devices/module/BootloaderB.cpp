// The type-1 module's bootloader, from the device's side.
#include "BootloaderB.h"

#include <algorithm>

#include "BootloaderChecks.h"

namespace winsim {

namespace {

constexpr uint8_t kStart = 0x5A;
constexpr uint8_t kAck = 0xA1;
constexpr uint8_t kNak = 0xA2;
constexpr uint8_t kCommandFrame = 0xA4;
constexpr uint8_t kDataFrame = 0xA5;
constexpr uint8_t kPing = 0xA6;
constexpr uint8_t kPingResponse = 0xA7;
// A frame head is start byte, type, 16-bit length and 16-bit CRC, all little-endian, and the
// payload follows it.
constexpr std::size_t kFrameHead = 6;

constexpr uint8_t kEraseAll = 0x0D;
constexpr uint8_t kEraseRegion = 0x02;
constexpr uint8_t kReadMemory = 0x03;
constexpr uint8_t kWriteMemory = 0x04;
constexpr uint8_t kGetProperty = 0x07;
constexpr uint8_t kExecute = 0x09;
constexpr uint8_t kGenericResponse = 0xA0;
constexpr uint8_t kReadMemoryResponse = 0xA3;
constexpr uint8_t kPropertyResponse = 0xA7;

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFail = 1;
constexpr uint32_t kInvalidArgument = 4;
constexpr uint32_t kFlashAlignment = 101;
constexpr uint32_t kFlashNotErased = 105;
constexpr uint32_t kUnknownCommand = 10000;
constexpr uint32_t kRangeInvalid = 10200;
constexpr uint32_t kUnknownProperty = 10300;

constexpr uint32_t kDeviceIdProperty = 0x10;
constexpr uint32_t kVersionProperty = 0x01;
constexpr uint32_t kMaxPacketProperty = 0x0B;
constexpr uint32_t kDeviceId = 0x12345678;
constexpr uint32_t kVersion = 0x4B020100;  // 'K' 2.1.0
// Execute is accepted only with this jump address, a zero argument and this stack pointer.
constexpr uint32_t kJump = 0x800;
constexpr uint32_t kStackPointer = 0x1FFFE000;
// Device times: the erase of one 1 KiB sector, and of the whole flash.
constexpr std::chrono::duration<double, std::milli> kSectorErase{6.5};
constexpr std::chrono::duration<double, std::milli> kEraseAllTime{150};
constexpr uint8_t kPingAnswer[] = {0x00, 0x02, 0x01, 0x50, 0x00, 0x00};  // bugfix, minor, major, 'P'; options

uint32_t Word(std::span<const uint8_t> bytes) {
  // Reads four bytes little-endian. The top byte is widened before its 24-bit shift.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutWord(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The CRC of a frame: its first four bytes and its payload.
uint16_t CrcOf(std::span<const uint8_t> head, std::span<const uint8_t> payload) {
  // The CRC-16 runs over start, type and length, then continues over the payload. The CRC field
  // itself is left out.
  return FrameCrc16(payload, FrameCrc16(head.first(4)));
}

}  // namespace

BootloaderB::BootloaderB(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings)
    : Bootloader(std::move(flash), settings) {}

Bootloader::Answer BootloaderB::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  // Every frame in the write is handled before the read. A power loss fails the whole transaction
  // as a data NACK.
  const Event event = Frames(write);
  if (event == Event::kPowerLoss) return {{I2cStatus::kDataNack, 0, 0}, event};
  const auto written = static_cast<uint32_t>(write.size());
  if (read.empty()) return {{I2cStatus::kOk, written, 0}, event};
  if (timedOut_) {
    timedOut_ = false;
    return {TimedOut(write), event};
  }
  // A read longer than the bytes currently out is refused with an address NACK.
  if (!out_.Take(read)) return {{I2cStatus::kAddressNack, written, 0}, event};
  return {{I2cStatus::kOk, written, static_cast<uint32_t>(read.size())}, event};
}

Bootloader::Event BootloaderB::Frames(std::span<const uint8_t> bytes) {
  Event event = Event::kNone;
  std::size_t at = 0;
  // A frame needs at least its start and type bytes. Bytes other than 0x5A are skipped one at a
  // time, and scanning stops at the first event.
  while (at + 1 < bytes.size() && event == Event::kNone) {
    if (bytes[at] != kStart) {
      ++at;
      continue;
    }
    const uint8_t type = bytes[at + 1];
    // Any type other than command or data is taken as a two-byte frame.
    if (type != kCommandFrame && type != kDataFrame) {
      event = Frame(type, bytes.subspan(at, 2), {});
      at += 2;
      continue;
    }
    // A truncated frame ends the scan, and its bytes are dropped rather than carried over to a
    // later write.
    if (at + kFrameHead > bytes.size()) break;
    const std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    if (at + kFrameHead + length > bytes.size()) break;
    event = Frame(type, bytes.subspan(at, kFrameHead), bytes.subspan(at + kFrameHead, length));
    at += kFrameHead + length;
  }
  return event;
}

Bootloader::Event BootloaderB::Frame(uint8_t type, std::span<const uint8_t> frame, std::span<const uint8_t> payload) {
  switch (type) {
    case kAck: return Acknowledged();
    case kPing:
      // A ping discards queued bytes, any open transfer and any awaited step before it answers.
      out_.Clear();
      transfer_.reset();
      next_ = Next::kNothing;
      QueueFrame(kPingResponse, kPingAnswer);
      return Event::kNone;
    case kCommandFrame:
    case kDataFrame: {
      // The frame's CRC sits little-endian at head bytes 4 and 5.
      const uint16_t crc = static_cast<uint16_t>(frame[4] | frame[5] << 8);
      if (crc != CrcOf(frame, payload)) {
        // A frame with a bad CRC is answered with a NAK alone and changes nothing.
        QueueShort(kNak);
        return Event::kNone;
      }
      return type == kCommandFrame ? Command(payload) : Data(payload);
    }
    default: return Event::kNone;  // a NAK or an unknown type: nothing to do
  }
}

const std::map<uint8_t, BootloaderB::Entry>& BootloaderB::Commands() {
  using B = BootloaderB;
  static const std::map<uint8_t, Entry> commands = {
      {kEraseAll, {0, &B::EraseAll}},       {kEraseRegion, {2, &B::EraseRegion}}, {kReadMemory, {2, &B::ReadMemory}},
      {kWriteMemory, {2, &B::WriteMemory}}, {kGetProperty, {1, &B::GetProperty}}, {kExecute, {3, &B::Execute}},
  };
  return commands;
}

Bootloader::Event BootloaderB::Command(std::span<const uint8_t> payload) {
  // A new command abandons whatever the previous one left pending.
  out_.Clear();
  timedOut_ = false;
  transfer_.reset();
  next_ = Next::kNothing;
  // The payload is tag, flags, a reserved byte, the parameter count, then four bytes per
  // parameter. For example, a count of 2 needs exactly 12 bytes.
  if (payload.size() < 4 || payload.size() != 4 + 4u * payload[3]) {
    QueueShort(kNak);
    return Event::kNone;
  }
  const uint8_t tag = payload[0];
  Parameters parameters;
  for (std::size_t at = 4; at < payload.size(); at += 4) parameters.push_back(Word(payload.subspan(at)));
  // The fault plan counts only well-formed commands.
  const Strike strike = StrikeOf(tag);
  if (strike == Strike::kRefuse) {
    QueueShort(kNak);
    return Event::kNone;
  }
  // The ACK is queued ahead of the response, so the host reads it first.
  QueueShort(kAck);
  Event event = Event::kNone;
  const auto found = Commands().find(tag);
  // The default result is status 10000 for an unknown tag, or status 1 for any struck tag.
  Result result{strike == Strike::kStatus ? kFail : kUnknownCommand, kGenericResponse, tag};
  if (strike == Strike::kNone && found != Commands().end()) {
    result = parameters.size() < found->second.parameters ? Result{kInvalidArgument, kGenericResponse, tag}
                                                          : (this->*found->second.run)(parameters, event);
  }
  // No response is queued after a power loss or a timeout, since Outcome has already emptied the
  // queue.
  if (event == Event::kNone && !timedOut_) {
    // The busy time delays the response, not the ACK already queued.
    out_.Hold(result.busy);
    QueueResponse(result.response, result.status, result.value);
  }
  // A failing command drops any transfer it opened.
  if (result.status != kSuccess) transfer_.reset();
  return event;
}

BootloaderB::Result BootloaderB::EraseAll(const Parameters& parameters, Event& event) {
  if (!parameters.empty()) return {kInvalidArgument, kGenericResponse, kEraseAll};
  // The whole flash is erased at once, and its time is fixed at kEraseAllTime whatever the flash
  // size.
  return {Outcome(flash_->Erase(0, flash_->Size() - 1), event), kGenericResponse, kEraseAll, kEraseAllTime};
}

BootloaderB::Result BootloaderB::EraseRegion(const Parameters& parameters, Event& event) {
  const uint32_t status = Erase(parameters[0], parameters[1], event);
  // The time comes from the byte count. For example, a count of three sectors gives 3 × 6.5 = 19.5
  // ms. A failed erase gives no time.
  const uint32_t sectors = status == kSuccess ? parameters[1] / ModuleFlash::kSectorSize : 0;
  return {status, kGenericResponse, kEraseRegion, kSectorErase * sectors};
}

BootloaderB::Result BootloaderB::ReadMemory(const Parameters& parameters, Event&) {
  // The read response carries the byte count. The data frames follow the host's ACKs.
  return {StartTransfer(false, parameters[0], parameters[1]), kReadMemoryResponse, parameters[1]};
}

BootloaderB::Result BootloaderB::WriteMemory(const Parameters& parameters, Event&) {
  return {StartTransfer(true, parameters[0], parameters[1]), kGenericResponse, kWriteMemory};
}

BootloaderB::Result BootloaderB::GetProperty(const Parameters& parameters, Event&) {
  uint32_t value = 0;
  const uint32_t status = Property(parameters[0], value);
  return {status, kPropertyResponse, value};
}

BootloaderB::Result BootloaderB::Execute(const Parameters& parameters, Event&) {
  // Success only arms the start. The application starts on the host's next ACK.
  const bool home = parameters[0] == kJump && parameters[1] == 0 && parameters[2] == kStackPointer;
  if (home) next_ = Next::kExecute;
  return {home ? kSuccess : kInvalidArgument, kGenericResponse, kExecute};
}

uint32_t BootloaderB::Erase(uint32_t first, uint32_t count, Event& event) {
  constexpr uint32_t kSector = ModuleFlash::kSectorSize;
  // Alignment is checked before range. A zero count succeeds without touching the flash.
  if (first % kSector != 0 || count % kSector != 0) return kFlashAlignment;
  // Comparing the count against the room left avoids overflow in first + count.
  if (first > flash_->Size() || count > flash_->Size() - first) return kRangeInvalid;
  if (count == 0) return kSuccess;
  return Outcome(flash_->Erase(first, first + count - 1), event);
}

uint32_t BootloaderB::StartTransfer(bool write, uint32_t address, uint32_t count) {
  if (address > flash_->Size() || count > flash_->Size() - address) return kRangeInvalid;
  // A write transfer then waits for data frames, and a read waits for the host's ACK of the
  // response.
  transfer_ = Pending{write, address, count};
  if (!write) next_ = Next::kReadData;
  return kSuccess;
}

uint32_t BootloaderB::Property(uint32_t property, uint32_t& value) const {
  switch (property) {
    case kDeviceIdProperty: value = kDeviceId; return kSuccess;
    case kVersionProperty: value = kVersion; return kSuccess;
    case kMaxPacketProperty: value = settings_.maxPacketSize; return kSuccess;
    default: return kUnknownProperty;
  }
}

Bootloader::Event BootloaderB::Data(std::span<const uint8_t> payload) {
  // A data frame is NAKed when no write is open, or when it exceeds the packet limit or the bytes
  // still expected.
  if (!transfer_ || !transfer_->write || payload.size() > settings_.maxPacketSize || payload.size() > transfer_->left) {
    QueueShort(kNak);
    return Event::kNone;
  }
  Event event = Event::kNone;
  const ModuleFlash::Outcome outcome = flash_->Program(transfer_->address, payload);
  // A refused program means the bytes were not erased, which is status 105.
  const uint32_t status = outcome == ModuleFlash::Outcome::kRefused ? kFlashNotErased : Outcome(outcome, event);
  if (event != Event::kNone || timedOut_) {
    transfer_.reset();
    return event;
  }
  if (status != kSuccess) {
    transfer_.reset();
    QueueResponse(kGenericResponse, status, kWriteMemory);  // the data phase ends early
    return event;
  }
  // Each good data frame is ACKed. The frame that completes the count also gets the closing
  // response.
  QueueShort(kAck);
  transfer_->address += static_cast<uint32_t>(payload.size());
  transfer_->left -= static_cast<uint32_t>(payload.size());
  if (transfer_->left == 0) {
    transfer_.reset();
    QueueResponse(kGenericResponse, kSuccess, kWriteMemory);
  }
  return event;
}

Bootloader::Event BootloaderB::Acknowledged() {
  // The awaited step is cleared first, so one ACK drives one step.
  const Next next = next_;
  next_ = Next::kNothing;
  if (next == Next::kExecute) return Event::kStartApplication;
  if (next != Next::kReadData || !transfer_) return Event::kNone;
  // Once all data are sent, the host's next ACK gets the closing response.
  if (transfer_->left == 0) {
    transfer_.reset();
    QueueResponse(kGenericResponse, kSuccess, kReadMemory);
    return Event::kNone;
  }
  // Chunks are at most the packet limit. For example, 300 bytes with a limit of 128 go as 128, 128
  // and 44, then the response.
  std::vector<uint8_t> chunk(std::min(transfer_->left, settings_.maxPacketSize));
  Event event = Event::kNone;
  const ModuleFlash::Outcome outcome = flash_->Read(transfer_->address, chunk);
  // A failed read drops the transfer and sends no data frame.
  if (Outcome(outcome, event) != kSuccess || event != Event::kNone || timedOut_) {
    transfer_.reset();
    return event;
  }
  QueueFrame(kDataFrame, chunk);
  transfer_->address += static_cast<uint32_t>(chunk.size());
  transfer_->left -= static_cast<uint32_t>(chunk.size());
  // The next chunk waits for the host's ACK of this one.
  next_ = Next::kReadData;
  return event;
}

uint32_t BootloaderB::Outcome(ModuleFlash::Outcome outcome, Event& event) {
  switch (outcome) {
    case ModuleFlash::Outcome::kDone: return kSuccess;
    case ModuleFlash::Outcome::kRefused: return kRangeInvalid;
    case ModuleFlash::Outcome::kTimeout: timedOut_ = true; break;
    case ModuleFlash::Outcome::kPowerLoss: event = Event::kPowerLoss; break;
  }
  out_.Clear();
  // A timeout or a power loss clears the queue and reports status 1.
  return kFail;
}

void BootloaderB::QueueShort(uint8_t type) {
  const uint8_t frame[] = {kStart, type};
  out_.Push(frame);
}

void BootloaderB::QueueFrame(uint8_t type, std::span<const uint8_t> payload) {
  std::vector<uint8_t> frame{kStart, type};
  // A ping response has no length field. Its payload follows start and type directly, and the CRC
  // over every byte before it comes last.
  if (type != kPingResponse) {
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    // The CRC is taken over start, type and length before the CRC bytes are appended.
    const uint16_t crc = CrcOf(frame, payload);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
  } else {
    frame.insert(frame.end(), payload.begin(), payload.end());
    const uint16_t crc = FrameCrc16(frame);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
  }
  out_.Push(frame);
}

void BootloaderB::QueueResponse(uint8_t tag, uint32_t status, uint32_t value) {
  // A response payload is tag, flags 0, reserved 0, parameter count 2, then the status and the
  // value.
  std::vector<uint8_t> payload{tag, 0x00, 0x00, 0x02};
  PutWord(payload, status);
  PutWord(payload, value);
  QueueFrame(kCommandFrame, payload);
}

}  // namespace winsim
