// A lock whose holders write log lines, taken by exports that the application's log callback may call.
#pragma once

#include <mutex>

// Takes `mutex` for its life, waiting for it, with two exceptions where it is not held: on a thread whose `holding`
// says it holds the mutex already (a call from the log callback of a line written under it), and in a log callback
// while another thread holds it, since that holder may be waiting for the log. `holding` is the calling thread's own
// flag of that mutex.
class CallbackSafeLock {
 public:
  CallbackSafeLock(std::mutex& mutex, bool& holding);
  ~CallbackSafeLock();
  CallbackSafeLock(const CallbackSafeLock&) = delete;
  CallbackSafeLock& operator=(const CallbackSafeLock&) = delete;
  explicit operator bool() const { return held; }

 private:
  std::mutex& mutex;
  bool& holding;
  bool held = false;
};
