// A lock whose holders write log lines, taken by exports that the application's log callback may call.
#include "CallbackSafeLock.h"

#include "ZkCallbackSink.h"

CallbackSafeLock::CallbackSafeLock(std::mutex& mutex, bool& holding) : mutex(mutex), holding(holding) {
  if (holding) return;
  if (ZkCallbackSink::IsCallingBack()) {
    if (!mutex.try_lock()) return;
  } else {
    mutex.lock();
  }
  holding = held = true;
}

CallbackSafeLock::~CallbackSafeLock() {
  if (!held) return;
  holding = false;
  mutex.unlock();
}
