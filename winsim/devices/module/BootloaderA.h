// The resident bootloader of a type-0 module: packets of a header, a 16-bit length, a command, data and a CRC-32,
// written as they appear on the bus; replies queued for reads that name the packet's first two bytes.
#pragma once

#include <array>
#include <map>

#include "Bootloader.h"
#include "ReplyQueue.h"

namespace winsim {

// A write of a whole packet (80, L, L >> 8, command, data, CRC-32 of the L bytes from the command) with no read is a
// packet: a bad one is answered by a non-zero acknowledgement (0x51 header, 0x52 CRC, 0x53 length 0, 0x54 too long,
// 0x55 length not matching the write), a good one by 0x00 and its command's reply. Commands: 0x12 connection (the
// acknowledgement alone), 0x21 unlock with the 32-byte password, 0x23 erase of the sectors from start to end
// (inclusive), 0x20 program, 0x26 verification (reply 08 05 00 32, the CRC-32 of the flash range, CRC), 0x40 start
// of the application (no reply); core replies are 08 02 00 3B message CRC, message 0 for success, 1 while locked,
// 2 for a wrong password, 5 for a range outside the flash, 6 for a command of a wrong length or a struck one, 7 for
// bytes that are not erased, 4 for an unknown command; with the published limits on, 0x0A for program data whose
// address or length is not a multiple of 8 and 0x0B for a verification under 1 KiB or over 64 KiB. Erase,
// program and verification wait for an unlock. An erase's reply comes after its sectors' erase time; a
// verification's acknowledgement after the range's check, its reply after the CRC (device time). A read whose
// written bytes equal the last packet's first two takes the next queued bytes that are out; a single byte written
// before a read is a stray header, answered 0x51; any other read, or one longer than what is out, is refused.
class BootloaderA final : public Bootloader {
 public:
  BootloaderA(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings);

  Answer Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

 private:
  Answer Packet(std::span<const uint8_t> packet);
  // The acknowledgement of a packet's framing: 0 when it is whole and its CRC right.
  static uint8_t Framing(std::span<const uint8_t> packet);
  Answer Command(uint8_t command, std::span<const uint8_t> data);

  // A command's entry: whether it waits for an unlock, when its acknowledgement is out, and what it does after it.
  struct Entry {
    bool locked = false;
    std::chrono::duration<double, std::milli> ackAfter{};
    Event (BootloaderA::*run)(std::span<const uint8_t> data) = nullptr;
  };
  static const std::map<uint8_t, Entry>& Commands();
  Event Connect(std::span<const uint8_t> data);
  Event Unlock(std::span<const uint8_t> data);
  Event Erase(std::span<const uint8_t> data);
  Event Program(std::span<const uint8_t> data);
  Event Verify(std::span<const uint8_t> data);
  Event Invalid(std::span<const uint8_t> data);
  // The message of an erase or a program, carried out.
  uint8_t Erased(std::span<const uint8_t> data, Event& event);
  uint8_t Programmed(std::span<const uint8_t> data, Event& event);
  // Queues an outcome's message, or makes the next read time out, or reports the power loss.
  uint8_t Outcome(ModuleFlash::Outcome outcome, Event& event);
  void QueueReply(std::span<const uint8_t> content);
  void QueueCore(uint8_t message);

  ReplyQueue replies_;
  std::optional<std::array<uint8_t, 2>> head_;  // the last packet's first two bytes
  bool unlocked_ = false;
  bool timedOut_ = false;
};

}  // namespace winsim
