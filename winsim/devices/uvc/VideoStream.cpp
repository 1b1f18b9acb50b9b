// A camera's video stream in time.
#include "VideoStream.h"

namespace winsim {

VideoStream::Capture VideoStream::Next(Clock::time_point now) const {
  if (interval_ <= Clock::duration::zero()) return {taken_ + 1, start_};
  const uint64_t captured = Captured(now);
  const uint64_t oldestQueued = captured > kQueueDepth ? captured - kQueueDepth + 1 : 1;
  const uint64_t number = std::max(taken_ + 1, oldestQueued);
  return {number, start_ + interval_ * static_cast<Clock::rep>(number)};
}

uint64_t VideoStream::Captured(Clock::time_point now) const {
  if (now <= start_) return 0;
  if (interval_ <= Clock::duration::zero()) return taken_;  // frames are captured as they are taken
  return static_cast<uint64_t>((now - start_) / interval_);
}

}  // namespace winsim
