// A camera's video stream in time: frames captured at its interval, the last few queued until they are taken.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace winsim {

// From its start the stream captures frame n (1, 2, ...) at start + n intervals, whether or not anyone reads, and
// keeps the last kQueueDepth frames not yet taken; older ones are dropped. Captures are computed from the start
// time, so no thread runs for them. The caller serialises.
class VideoStream {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint64_t kQueueDepth = 3;

  struct Capture {
    uint64_t number;         // 1 for the stream's first frame
    Clock::time_point time;  // when it is captured; at or before `now` when it is queued
  };

  // An interval of zero captures every frame at once.
  VideoStream(Clock::time_point start, Clock::duration interval) : start_(start), interval_(interval) {}

  // The oldest frame still queued at `now`, or else the next one to be captured.
  Capture Next(Clock::time_point now) const;
  // Takes `capture` and drops every frame before it.
  void Take(const Capture& capture) { taken_ = capture.number; }
  // Drops every frame captured by `now`.
  void Drop(Clock::time_point now) { taken_ = std::max(taken_, Captured(now)); }

 private:
  // How many frames have been captured by `now`.
  uint64_t Captured(Clock::time_point now) const;

  Clock::time_point start_;
  Clock::duration interval_;
  uint64_t taken_ = 0;  // the number of the last frame taken or dropped
};

}  // namespace winsim
