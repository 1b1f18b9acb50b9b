// Events, waits, critical sections, scaled sleeping and the last error.
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <winsim/Clock.h>
#include <winsim/ThreadHolds.h>

#include "KernelObject.h"

namespace {

// Each thread has its own last error and starts at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

// Text that does not parse, or a negative value, falls back to 1.0. For example, "0.5" gives 0.5,
// while "abc" (end == text) and "-2" both give 1.0.
double InitialSleepScale() {
  const char* text = std::getenv("WINSIM_SLEEP_SCALE");
  if (text == nullptr) return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && value >= 0 ? value : 1.0;
}

std::atomic<double>& SleepScale() {
  // As a function-local static, this is initialised once on first use, so the environment is read
  // only once.
  static std::atomic<double> scale{InitialSleepScale()};
  return scale;
}

// Sets ERROR_INVALID_HANDLE whenever the handle table yields no Event for the handle.
std::shared_ptr<winsim::Event> EventFromHandle(HANDLE handle) {
  std::shared_ptr<winsim::Event> event = winsim::HandleTable::Get().Find<winsim::Event>(handle);
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

std::recursive_mutex& SectionMutex(LPCRITICAL_SECTION section) {
  // impl must have been set by InitializeCriticalSection and not yet deleted by
  // DeleteCriticalSection.
  return *static_cast<std::recursive_mutex*>(section->impl);
}

std::mutex holdsMutex;
// Each thread has at most one gate; a later HoldAfterNextWait replaces the earlier one.
std::map<std::thread::id, std::shared_ptr<winsim::RequestGate>> holds;  // under holdsMutex

// Passes this thread's gate after a satisfied wait, when a test set one.
void PassHold() {
  std::shared_ptr<winsim::RequestGate> gate;
  {
    std::lock_guard lock(holdsMutex);
    const auto found = holds.find(std::this_thread::get_id());
    if (found == holds.end()) return;
    // The gate is taken out and erased under the lock, so each gate is passed once. Pass runs
    // after the lock is released.
    gate = std::move(found->second);
    holds.erase(found);
  }
  gate->Pass();
}

}  // namespace

namespace winsim {

void HoldAfterNextWait(std::thread::id thread, std::shared_ptr<RequestGate> gate) {
  std::lock_guard lock(holdsMutex);
  holds[thread] = std::move(gate);
}

// Negative factors clamp to 0, which makes Sleep and DeviceTime produce zero durations.
void SetSleepScale(double factor) { SleepScale().store(factor < 0 ? 0 : factor); }
double GetSleepScale() { return SleepScale().load(); }

std::chrono::steady_clock::duration DeviceTime(std::chrono::duration<double, std::milli> deviceTime) {
  // For example, 100 ms at scale 0.5 gives 50 ms, which duration_cast truncates to steady_clock
  // ticks.
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(deviceTime * SleepScale().load());
}

}  // namespace winsim

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  // Any nonzero BOOL counts as true. The name is ignored, so each call makes a distinct event.
  return winsim::ToHandle(std::make_shared<winsim::Event>(manualReset != FALSE, initialState != FALSE));
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR) {
  return CreateEventW(attributes, manualReset, initialState, nullptr);
}

BOOL SetEvent(HANDLE handle) {
  const std::shared_ptr<winsim::Event> event = EventFromHandle(handle);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  const std::shared_ptr<winsim::Event> event = EventFromHandle(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const std::shared_ptr<winsim::KernelObject> object = winsim::FromHandle(handle);
  if (!object) return WAIT_FAILED;
  if (!object->Waitable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // INFINITE is passed as its own flag, since as a duration it would be only a long finite wait.
  const bool signalled = object->Wait(std::chrono::milliseconds(milliseconds), milliseconds == INFINITE);
  if (!signalled) return WAIT_TIMEOUT;
  // A hold is released only after a satisfied wait, never on a time-out or a failure.
  PassHold();
  return WAIT_OBJECT_0;
}

// The mutex is recursive, so the owning thread may enter again, but each Enter needs a matching
// Leave.
void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new std::recursive_mutex; }
void EnterCriticalSection(LPCRITICAL_SECTION section) { SectionMutex(section).lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return SectionMutex(section).try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { SectionMutex(section).unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete &SectionMutex(section);
  section->impl = nullptr;
}

void Sleep(DWORD milliseconds) {
  // The product is computed in double milliseconds, so a fractional scale keeps sub-millisecond
  // precision.
  const auto scaled = std::chrono::duration<double, std::milli>(milliseconds * SleepScale().load());
  std::this_thread::sleep_for(scaled);
}
