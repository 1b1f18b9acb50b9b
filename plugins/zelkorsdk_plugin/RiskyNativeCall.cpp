// Time-limited calls: a work runs on a pool thread under its handle's gate while the platform thread waits at most
// the limit for it; a call that does not answer in time quarantines its handle.
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "CameraHandleManager.h"
#include "ChannelReplies.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

// Appended in parentheses to the timeout message when a handle is already quarantined or a worker
// was refused its gate.
constexpr char kSuppressedDetail[] = "suppressed after previous risky call timeout";

// Takes the gate's lock within `limit`, polling: a timed wait on this platform's library is one the thread checker
// cannot see, which then reports every later unlock.
bool LockWithin(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds limit) {
  // The deadline is fixed once on the steady clock, so wall-clock changes cannot stretch or cut
  // it. At the 2000 ms limit the loop makes about 2000 one-millisecond attempts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The worker's side: the gate, the work, the outcome handed over after the gate is let go.
template <class T>
std::function<void()> RiskyTask(RiskyCallExecutionGate gate, std::shared_ptr<std::promise<RiskyCallOutcome<T>>> promise,
                                std::function<RiskyCallOutcome<T>()> work) {
  // The gate holds shared pointers, so the mutex and flag stay alive for this worker even after
  // ClearRiskyCallState erases the handle's entry.
  return [gate = std::move(gate), promise = std::move(promise), work = std::move(work)] {
    RiskyCallOutcome<T> outcome;
    try {
      // The lock is deferred so LockWithin can take it. The lock ends with the try block, which is
      // how the outcome is handed over only after the gate is released.
      std::unique_lock<std::timed_mutex> lock(*gate.executionMutex, std::defer_lock);
      // The flag is checked again after locking: a handle quarantined while this worker waited
      // behind a hung call is refused instead of being run. If the first check is true, no lock is
      // attempted.
      if (gate.suppressed->load() || !LockWithin(lock, kRiskyCallTimeout) || gate.suppressed->load()) {
        outcome.gateRefused = true;
      } else {
        // The work's outcome replaces the default outcome whole, so gateRefused stays false on
        // this path.
        outcome = work();
      }
    } catch (const std::exception& error) {
      outcome.success = false;
      outcome.errorMessage = error.what();
    } catch (...) {
      outcome.success = false;
      outcome.errorMessage = "Unknown native exception";
    }
    promise->set_value(std::move(outcome));
  };
}

}  // namespace

template <class T>
void ZelkorSDKPluginImpl::RunRiskyNativeCall(int handleId, const std::string& methodName, MethodResultPtr result,
                                             RiskyWork<T> work, RiskySuccessReply<T> onSuccess,
                                             RiskyErrorReply onError) {
  // The gate and the future are declared before the try block because the timeout handling after
  // it needs both.
  RiskyCallExecutionGate gate;
  std::future<RiskyCallOutcome<T>> future;
  try {
    // An already quarantined handle is answered at once as a timeout, without queuing any work.
    if (IsRiskyCallSuppressed(handleId)) {
      ReplyWithNativeTimeout(std::move(result), methodName, handleId, kSuppressedDetail);
      return;
    }
    gate = GetRiskyCallExecutionGate(handleId);
    // Shared because std::promise cannot be copied while the std::function holding the task must
    // be copyable.
    auto promise = std::make_shared<std::promise<RiskyCallOutcome<T>>>();
    future = promise->get_future();
    auto item = std::make_unique<QueuedNativeWorkItem>();
    item->task = RiskyTask<T>(gate, std::move(promise), std::move(work));
    // If the pool refuses the item, it is still held by the unique_ptr and freed on return.
    if (!QueueUserWorkItem(ExecuteQueuedNativeWork, item.get(), WT_EXECUTEDEFAULT)) {
      result->Error(kSdkErrorCode, "Failed to queue risky native call", EncodableValue(methodName));
      return;
    }
    // The release happens only after the pool accepts the item, since ExecuteQueuedNativeWork then
    // adopts and deletes it.
    item.release();  // the callback's now
  } catch (const std::exception& error) {
    if (result) result->Error(kSdkErrorCode, ValidUtf8(error.what()));
    return;
  }
  // The caller waits the same limit the worker may spend waiting for the gate. On expiry the work
  // may still be running; its outcome then goes to a promise that nobody reads.
  if (future.wait_for(kRiskyCallTimeout) != std::future_status::ready) {
    // The flag is stored through the gate's own pointer, which the queued worker shares, so the
    // worker sees it even if the map entry was erased and recreated in between.
    gate.suppressed->store(true);
    QuarantineRiskyCallHandle(handleId);
    ReplyWithNativeTimeout(std::move(result), methodName, handleId, "");
    return;
  }
  RiskyCallOutcome<T> outcome = future.get();
  // A refused gate means an earlier call on this handle still holds it or quarantined it, so this
  // handle is quarantined and reported like a timeout.
  if (outcome.gateRefused) {
    gate.suppressed->store(true);
    QuarantineRiskyCallHandle(handleId);
    ReplyWithNativeTimeout(std::move(result), methodName, handleId, kSuppressedDetail);
  } else if (outcome.success && outcome.value) {
    onSuccess(*result, std::move(*outcome.value));
  } else {
    // The error text is made valid UTF-8 before it enters the reply.
    onError(*result, ValidUtf8(outcome.errorMessage), std::move(outcome.errorDetails));
  }
}

// One instantiation per result type of the time-limited methods; a new result type needs its own line here.
template void ZelkorSDKPluginImpl::RunRiskyNativeCall<int>(int, const std::string&, MethodResultPtr, RiskyWork<int>,
                                                           RiskySuccessReply<int>, RiskyErrorReply);
template void ZelkorSDKPluginImpl::RunRiskyNativeCall<std::string>(int, const std::string&, MethodResultPtr,
                                                                   RiskyWork<std::string>,
                                                                   RiskySuccessReply<std::string>, RiskyErrorReply);
template void ZelkorSDKPluginImpl::RunRiskyNativeCall<EncodableMap>(int, const std::string&, MethodResultPtr,
                                                                    RiskyWork<EncodableMap>,
                                                                    RiskySuccessReply<EncodableMap>, RiskyErrorReply);

// find does not insert, so an unknown handle counts as not suppressed.
bool ZelkorSDKPluginImpl::IsRiskyCallSuppressed(int handleId) const {
  std::lock_guard lock(riskyCallStateMutex);
  const auto found = riskyCallStates.find(handleId);
  return found != riskyCallStates.end() && found->second.suppressed->load();
}

// operator[] creates the handle's state on first use. The returned copies of the pointers keep a
// worker's gate valid after the entry is erased.
RiskyCallExecutionGate ZelkorSDKPluginImpl::GetRiskyCallExecutionGate(int handleId) {
  std::lock_guard lock(riskyCallStateMutex);
  const HandleRiskyCallState& state = riskyCallStates[handleId];
  return RiskyCallExecutionGate{state.executionMutex, state.suppressed};
}

// The flag is set while holding the state lock, and the camera is removed after that lock is
// released, so the two locks are never held together here.
void ZelkorSDKPluginImpl::QuarantineRiskyCallHandle(int handleId) {
  {
    std::lock_guard lock(riskyCallStateMutex);
    riskyCallStates[handleId].suppressed->store(true);
  }
  CameraHandleManager::getInstance().removeCamera(handleId);
}

// Workers already holding a gate keep the old mutex and flag, while a later call starts from
// fresh, unsuppressed state.
void ZelkorSDKPluginImpl::ClearRiskyCallState(int handleId) {
  std::lock_guard lock(riskyCallStateMutex);
  riskyCallStates.erase(handleId);
}

// For example, "checkMcuType" with an empty detail gives "checkMcuType timed out after 2000ms"; a
// non-empty detail is added in parentheses.
void ZelkorSDKPluginImpl::ReplyWithNativeTimeout(MethodResultPtr result, const std::string& methodName, int handleId,
                                                 const std::string& detail) {
  std::string message = methodName + " timed out after " + std::to_string(kRiskyCallTimeout.count()) + "ms";
  if (!detail.empty()) message += " (" + detail + ")";
  EncodableMap details{{EncodableValue("handleId"), EncodableValue(handleId)},
                       {EncodableValue("method"), EncodableValue(methodName)},
                       {EncodableValue("timeoutMs"), EncodableValue(static_cast<int32_t>(kRiskyCallTimeout.count()))}};
  result->Error("NATIVE_TIMEOUT", message, EncodableValue(std::move(details)));
}

// The pool callback adopts the raw item pointer, so the item is deleted when this returns,
// including when task() throws.
DWORD WINAPI ZelkorSDKPluginImpl::ExecuteQueuedNativeWork(void* context) {
  std::unique_ptr<QueuedNativeWorkItem> item(static_cast<QueuedNativeWorkItem*>(context));
  item->task();
  return 0;
}

}  // namespace zelkorsdk
