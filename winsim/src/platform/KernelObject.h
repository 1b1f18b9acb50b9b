// Objects behind the stand-in's kernel handles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <windows.h>

namespace winsim {

// Anything a HANDLE can name; CloseHandle deletes it. Thread-safe as far as each subclass says.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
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

// The object behind a handle, or null (with the last error set) for an invalid one.
KernelObject* FromHandle(HANDLE handle);
HANDLE ToHandle(KernelObject* object);

}  // namespace winsim
