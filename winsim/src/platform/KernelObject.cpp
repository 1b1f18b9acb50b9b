// Kernel handles: events and closing.
#include "KernelObject.h"

#include "PlatformCallCounter.h"

namespace winsim {

// The base object cannot be waited on, so it fails at once without waiting out the time-out.
bool KernelObject::Wait(std::chrono::milliseconds, bool) { return false; }

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  // Outside the lock, so that a woken waiter does not block on it at once.
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool Event::Wait(std::chrono::milliseconds timeout, bool infinite) {
  std::unique_lock lock(mutex_);
  const auto isSet = [this] { return signalled_; };
  if (infinite) {
    changed_.wait(lock, isSet);
  } else if (!changed_.wait_for(lock, timeout, isSet)) {
    return false;
  }
  // The event is cleared under the same lock the wake-up is checked under, so only one waiter of
  // an auto-reset event sees it set.
  if (!manualReset_) signalled_ = false;
  return true;
}

std::shared_ptr<KernelObject> FromHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object = HandleTable::Get().Find<KernelObject>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

HANDLE ToHandle(std::shared_ptr<KernelObject> object) { return HandleTable::Get().Add(std::move(object)); }

}  // namespace winsim

BOOL CloseHandle(HANDLE handle) {
  WINSIM_COUNT_CALL();
  // Only a KernelObject can be closed here; a handle naming another kind of object is refused and
  // stays in the table.
  if (winsim::HandleTable::Get().Remove<winsim::KernelObject>(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
