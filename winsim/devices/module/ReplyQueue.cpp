// A bootloader's reply bytes and the busy times that hold them back.
#include "ReplyQueue.h"

#include <algorithm>

#include <winsim/Clock.h>

namespace winsim {

void ReplyQueue::Push(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void ReplyQueue::Hold(std::chrono::duration<double, std::milli> busy) {
  // A zero or negative busy time adds no mark, so the next bytes pushed are out at once.
  if (busy.count() <= 0) return;
  // The mark holds the current size, so it holds back only bytes pushed after this call, not
  // earlier ones.
  marks_.push_back({bytes_.size(), std::chrono::steady_clock::now() + DeviceTime(busy)});
}

std::size_t ReplyQueue::Out() const {
  const auto now = std::chrono::steady_clock::now();
  for (const Mark& mark : marks_) {
    // The first mark whose time has not come caps what is out. For example, push 3 bytes, Hold,
    // then push 2: Out is 3 until the mark is ready, then 5.
    if (now < mark.ready) return std::min(mark.at, bytes_.size());
  }
  return bytes_.size();
}

bool ReplyQueue::Take(std::span<uint8_t> out) {
  if (out.size() > Out()) return false;
  std::copy_n(bytes_.begin(), out.size(), out.begin());
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(out.size()));
  // Moves each mark down by the bytes taken; a mark already reached stays clamped at 0.
  for (Mark& mark : marks_) mark.at -= std::min(mark.at, out.size());
  const auto now = std::chrono::steady_clock::now();
  while (!marks_.empty() && marks_.front().ready <= now) marks_.pop_front();
  return true;
}

void ReplyQueue::Clear() {
  bytes_.clear();
  marks_.clear();
}

}  // namespace winsim
