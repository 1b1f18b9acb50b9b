// The resident bootloader of a type-1 module: framed packets (5A, type, length, CRC-16, payload) written with their
// start byte first, and plain reads of what it queued.
#pragma once

#include <map>
#include <vector>

#include "Bootloader.h"
#include "ReplyQueue.h"

namespace winsim {

// Frames: A1 acknowledgement, A2 refusal (NAK), A4 command or response, A5 data, A6 ping, A7 ping response; bytes
// that do not start a frame are dropped. A command or data frame with a wrong CRC, or a data payload above the
// maximum packet size, is answered 5A A2. A command is answered by an acknowledgement and an 18-byte response (tag,
// flags, 0, 2, status, value); the host's acknowledgement then moves a transaction on: a read's data frames (one per
// acknowledgement, of at most the maximum packet size, then the final response), the start of the application after
// an execute. Commands: 0x0D erase all, 0x02 erase of a sector-aligned range ending at or below the flash's end,
// 0x03 read, 0x04 write (data frames follow, each acknowledged, then the final response), 0x07 property 0x10, 0x01 or
// 0x0B, 0x09 execute (0x800, 0, 0x1FFFE000 only). An erase's response comes after its erase time (device time from
// the command's arrival). A ping drops any transfer and answers 5A A7 00 02 01 50 00 00 CRC. A read with fewer bytes
// out than asked is refused.
class BootloaderB final : public Bootloader {
 public:
  BootloaderB(std::shared_ptr<ModuleFlash> flash, const SimKoraModule& settings);

  Answer Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

 private:
  // What the host's next acknowledgement sets off.
  enum class Next { kNothing, kReadData, kExecute };
  struct Pending {
    bool write = false;
    uint32_t address = 0;
    uint32_t left = 0;
  };

  // A command's outcome: its response and the device time it takes before the response is out.
  struct Result {
    uint32_t status = 0;
    uint8_t response = 0;
    uint32_t value = 0;
    std::chrono::duration<double, std::milli> busy{};
  };
  using Parameters = std::vector<uint32_t>;
  // A command's entry: the parameters it needs at least and what it does.
  struct Entry {
    std::size_t parameters = 0;
    Result (BootloaderB::*run)(const Parameters& parameters, Event& event) = nullptr;
  };
  static const std::map<uint8_t, Entry>& Commands();

  Event Frames(std::span<const uint8_t> bytes);
  Event Frame(uint8_t type, std::span<const uint8_t> frame, std::span<const uint8_t> payload);
  Event Command(std::span<const uint8_t> payload);
  Result EraseAll(const Parameters& parameters, Event& event);
  Result EraseRegion(const Parameters& parameters, Event& event);
  Result ReadMemory(const Parameters& parameters, Event& event);
  Result WriteMemory(const Parameters& parameters, Event& event);
  Result GetProperty(const Parameters& parameters, Event& event);
  Result Execute(const Parameters& parameters, Event& event);
  Event Data(std::span<const uint8_t> payload);
  Event Acknowledged();
  // The status of a command that touches flash; an event for a time-out or a power loss.
  uint32_t Erase(uint32_t first, uint32_t count, Event& event);
  uint32_t StartTransfer(bool write, uint32_t address, uint32_t count);
  uint32_t Property(uint32_t property, uint32_t& value) const;
  uint32_t Outcome(ModuleFlash::Outcome outcome, Event& event);

  void QueueFrame(uint8_t type, std::span<const uint8_t> payload);
  void QueueShort(uint8_t type);
  void QueueResponse(uint8_t tag, uint32_t status, uint32_t value);

  ReplyQueue out_;
  std::optional<Pending> transfer_;
  Next next_ = Next::kNothing;
  bool timedOut_ = false;
};

}  // namespace winsim
