// The bytes a bootloader has queued for the host's reads, some of them held back while the device is busy.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

namespace winsim {

// Bytes pushed after Hold(busy) come out only once `busy` device time (scaled as Sleep) has passed since the hold;
// a read that asks for more than is out is refused. Not thread-safe: its bootloader's caller serialises.
class ReplyQueue {
 public:
  void Push(std::span<const uint8_t> bytes);
  void Push(uint8_t byte) { Push(std::span<const uint8_t>(&byte, 1)); }
  // What is pushed from now on waits for `busy` device time from now.
  void Hold(std::chrono::duration<double, std::milli> busy);
  // Takes `out.size()` bytes when that many are out; false, taking nothing, otherwise.
  bool Take(std::span<uint8_t> out);
  void Clear();

 private:
  struct Mark {
    std::size_t at;  // the first byte held
    std::chrono::steady_clock::time_point ready;
  };
  std::size_t Out() const;

  std::deque<uint8_t> bytes_;
  std::deque<Mark> marks_;
};

}  // namespace winsim
