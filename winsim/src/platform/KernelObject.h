// Objects behind the stand-in's kernel handles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <windows.h>

#include "HandleTable.h"

namespace winsim {

// Anything a kernel HANDLE can name; CloseHandle lets go of it. Thread-safe as far as each subclass says.
class KernelObject : public HandleObject {
 public:
  // Waits until signalled or the time-out passes; true when signalled. Objects that cannot be waited on fail.
  virtual bool Wait(std::chrono::milliseconds timeout, bool infinite);
  virtual bool Waitable() const { return false; }
};

// A platform event, auto-reset or manual-reset. Thread-safe.
class Event final : public KernelObject {
 public:
  Event(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}
  void Set();
  void Reset();
  bool Wait(std::chrono::milliseconds timeout, bool infinite) override;
  bool Waitable() const override { return true; }

 private:
  const bool manualReset_;
  bool signalled_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The object behind an open handle, or null (with the last error set) for any other value.
std::shared_ptr<KernelObject> FromHandle(HANDLE handle);
HANDLE ToHandle(std::shared_ptr<KernelObject> object);
// CreateFileA: a host controller or hub by its "\\.\" name; INVALID_HANDLE_VALUE, with the last error set, for any
// other name.
HANDLE OpenNamedFile(LPCSTR fileName);

}  // namespace winsim
