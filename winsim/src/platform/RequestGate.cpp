// A point where simulated requests wait until a test lets them through.
#include <winsim/RequestGate.h>

namespace winsim {

// The lock parameter only shows that the caller holds mutex_. notify_all wakes the WaitArrivals
// callers, which count arrivals.
void RequestGate::Arrive(std::unique_lock<std::mutex>&) {
  ++arrivals_;
  changed_.notify_all();
}

void RequestGate::Pass() {
  std::unique_lock lock(mutex_);
  Arrive(lock);
  // Blocks until Open. The gate never closes again, so every Pass after an Open returns at once.
  changed_.wait(lock, [this] { return open_; });
}

bool RequestGate::Pass(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  Arrive(lock);
  // False when `limit` runs out before Open; the arrival is counted either way.
  return changed_.wait_for(lock, limit, [this] { return open_; });
}

bool RequestGate::WaitArrivals(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Arrivals only accumulate, so callers that have already passed the gate still count towards
  // `count`.
  return changed_.wait_for(lock, limit, [&] { return arrivals_ >= count; });
}

void RequestGate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  // notify_all, because several passers may be waiting on the same gate.
  changed_.notify_all();
}

bool RequestGate::IsOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace winsim
