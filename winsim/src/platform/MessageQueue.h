// A thread's queue of posted messages, and the calling thread's own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <windows.h>

namespace winsim {

// Which queued messages a retrieval takes: the window (null: any, HWND(-1): thread messages only) and the range
// of message numbers (0, 0: all).
struct MessageFilter {
  HWND window = nullptr;
  UINT min = 0;
  UINT max = 0;
  bool Matches(const MSG& message) const;
};

// Thread-safe: any thread posts, the owner thread retrieves.
class MessageQueue {
 public:
  // False when the queue is closed (its thread has ended) or `alive` (the window's flag, tested under the queue's
  // lock) is false.
  bool Post(const MSG& message, const std::atomic<bool>* alive = nullptr);
  // Takes the oldest matching message; WM_QUIT only once no matching posted message is left. Blocks when `wait`.
  // False when nothing is there (never when `wait`).
  bool Retrieve(MSG& message, const MessageFilter& filter, bool remove, bool wait);
  void Quit(int exitCode);
  // Drops the pending posts of a window being destroyed.
  void DropWindow(HWND window);
  // The thread has ended: pending posts dropped, later posts refused.
  void Close();

 private:
  bool TakeQueued(MSG& message, const MessageFilter& filter, bool remove);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<MSG> messages_;
  bool quit_ = false;
  int exitCode_ = 0;
  bool closed_ = false;
};

// The calling thread's queue, made on first use (as the platform makes it on a thread's first window call) and
// closed when the thread ends, destroying the thread's windows with it.
std::shared_ptr<MessageQueue> CurrentMessageQueue();

}  // namespace winsim
