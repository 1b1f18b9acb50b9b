// Kernel handles: events and closing.
#include "KernelObject.h"

namespace winsim {

bool KernelObject::Wait(std::chrono::milliseconds, bool) { return false; }

void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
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
  if (!manualReset_) signalled_ = false;
  return true;
}

KernelObject* FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<KernelObject*>(handle);
}

HANDLE ToHandle(KernelObject* object) { return static_cast<HANDLE>(object); }

}  // namespace winsim

BOOL CloseHandle(HANDLE handle) {
  winsim::KernelObject* object = winsim::FromHandle(handle);
  if (object == nullptr) return FALSE;
  delete object;
  return TRUE;
}
