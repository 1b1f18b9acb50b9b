// A point where simulated requests wait until a test lets them through: a hung request, released on demand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace winsim {

// Thread-safe.
class RequestGate {
 public:
  // Called by the device: counts the arrival, then waits until the gate is open.
  void Pass();
  // The same for a request its host gives up on after `limit`: false when the gate stayed shut that long.
  bool Pass(std::chrono::milliseconds limit);
  // Waits until `count` requests have arrived; `limit` only guards against a hang. True when they have.
  bool WaitArrivals(int count, std::chrono::milliseconds limit);
  void Open();
  bool IsOpen();

 private:
  void Arrive(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  int arrivals_ = 0;
  bool open_ = false;
};

}  // namespace winsim
