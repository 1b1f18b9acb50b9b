// The process's default thread pool: QueueUserWorkItem.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <windows.h>
#include <winsim/WorkItems.h>

#include "HostFaultTable.h"

namespace winsim {

namespace {

// Grows while its threads are busy, so a work item that hangs keeps its thread and delays no other. Its threads
// are never joined: they end with the process. Thread-safe.
class ThreadPool {
 public:
  static ThreadPool& Get() {
    static ThreadPool* pool = new ThreadPool;  // never destroyed: its threads outlive static destruction
    return *pool;
  }

  bool Queue(LPTHREAD_START_ROUTINE function, PVOID context) {
    std::unique_lock lock(mutex_);
    items_.push_back({function, context, std::exchange(heldGate_, nullptr)});
    if (items_.size() > available_ && !Grow()) {
      heldGate_ = std::move(items_.back().gate);
      items_.pop_back();
      return false;
    }
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  void HoldNext(std::shared_ptr<RequestGate> gate) {
    std::lock_guard lock(mutex_);
    heldGate_ = std::move(gate);
  }

 private:
  struct Item {
    LPTHREAD_START_ROUTINE function;
    PVOID context;
    std::shared_ptr<RequestGate> gate;
  };

  bool Grow() {
    try {
      std::thread([this] { Work(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    ++available_;
    return true;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !items_.empty(); });
      Item item = std::move(items_.front());
      items_.pop_front();
      --available_;
      lock.unlock();
      if (item.gate) item.gate->Pass();
      item.function(item.context);
      item = {};
      lock.lock();
      ++available_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  size_t available_ = 0;  // threads waiting for an item or about to
  std::shared_ptr<RequestGate> heldGate_;
};

}  // namespace

void HoldNextWorkItem(std::shared_ptr<RequestGate> gate) { ThreadPool::Get().HoldNext(std::move(gate)); }

}  // namespace winsim

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG) {
  if (function == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (winsim::HostCallFails(winsim::HostCall::kQueueUserWorkItem)) return FALSE;
  if (!winsim::ThreadPool::Get().Queue(function, context)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
