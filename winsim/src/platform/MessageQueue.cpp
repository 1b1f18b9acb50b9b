// Per-thread message queues: posting from any thread, retrieval on the owner thread.
#include "MessageQueue.h"

#include <algorithm>
#include <chrono>

#include "WindowTable.h"

namespace winsim {

namespace {

// Milliseconds since the first call in the process, not since boot. The function-local static is
// initialised once, even when several threads make the first call together.
DWORD MessageTime() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Owns the thread's queue; at thread end closes it and forgets the thread's windows.
struct ThreadQueue {
  // Made together with the thread_local, so each thread that calls CurrentMessageQueue gets its
  // own queue.
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  // Close runs first, so posts arriving after the thread ends are refused rather than queued;
  // after that, the window table forgets the thread's windows.
  ~ThreadQueue() {
    queue->Close();
    WindowTable::Get().ForgetThread(std::this_thread::get_id());
  }
};

// The filter value that asks only for messages posted with no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

}  // namespace

bool MessageFilter::Matches(const MSG& message) const {
  // A filter of HWND(-1) matches only messages whose hwnd is null, and a null filter matches every
  // window.
  const bool windowMatches =
      window == nullptr || (window == kThreadMessagesOnly ? message.hwnd == nullptr : message.hwnd == window);
  // Both bounds are inclusive: min 0x100 with max 0x108 takes both 0x100 and 0x108.
  const bool rangeMatches = (min == 0 && max == 0) || (message.message >= min && message.message <= max);
  return windowMatches && rangeMatches;
}

bool MessageQueue::Post(const MSG& message, const std::atomic<bool>* alive) {
  {
    std::lock_guard lock(mutex_);
    // The flag is read under the same lock that DropWindow takes, so this check and the push
    // cannot interleave with a drop.
    if (closed_ || (alive != nullptr && !*alive)) return false;
    messages_.push_back(message);
    // The time is stamped on the stored copy, replacing whatever the caller put there.
    messages_.back().time = MessageTime();
  }
  // Notified after the lock is released, so the woken owner does not block on it straight away.
  posted_.notify_one();
  return true;
}

// Runs with mutex_ held. Matching queued messages win over a pending quit, and a peek (remove
// false) leaves the quit pending for the next retrieval.
bool MessageQueue::TakeQueued(MSG& message, const MessageFilter& filter, bool remove) {
  const auto found =
      std::find_if(messages_.begin(), messages_.end(), [&filter](const MSG& queued) { return filter.Matches(queued); });
  if (found != messages_.end()) {
    message = *found;
    if (remove) messages_.erase(found);
    return true;
  }
  if (!quit_) return false;
  // The quit message has no window and carries the exit code in wParam, stamped with the current
  // time.
  message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode_), 0, MessageTime(), {0, 0}};
  if (remove) quit_ = false;
  return true;
}

bool MessageQueue::Retrieve(MSG& message, const MessageFilter& filter, bool remove, bool wait) {
  std::unique_lock lock(mutex_);
  if (!wait) return TakeQueued(message, filter, remove);
  // The predicate both tests and takes, so a spurious wakeup, or a post the filter does not match,
  // just waits again.
  posted_.wait(lock, [&] { return TakeQueued(message, filter, remove); });
  return true;
}

void MessageQueue::Quit(int exitCode) {
  {
    std::lock_guard lock(mutex_);
    // A second Quit before retrieval replaces the exit code; still only one WM_QUIT is delivered.
    quit_ = true;
    exitCode_ = exitCode;
  }
  posted_.notify_one();
}

void MessageQueue::DropWindow(HWND window) {
  std::lock_guard lock(mutex_);
  std::erase_if(messages_, [window](const MSG& queued) { return queued.hwnd == window; });
}

void MessageQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Pending posts are discarded, and the closed flag makes every later Post return false.
  messages_.clear();
}

std::shared_ptr<MessageQueue> CurrentMessageQueue() {
  // Destroyed at thread exit, which closes the queue. Holders of the shared_ptr may keep the
  // object past that, but their posts then fail.
  thread_local ThreadQueue threadQueue;
  return threadQueue.queue;
}

}  // namespace winsim
