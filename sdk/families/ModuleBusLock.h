// The locks of one bridge's module bus, shared by every camera object that speaks to that bridge: one request at a
// time, and one long module operation at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/LogSite.h"

// Thread-safe. Waiters take their turns in the order they came, so no reader of a busy bus waits past its bound
// while others keep taking the bus.
class ModuleBusLock {
 public:
  // Counts this thread's give-ups from its making: whether a request since then gave up waiting for its turn.
  class GiveUpWatch {
   public:
    GiveUpWatch();
    bool GaveUp() const;

   private:
    uint64_t start;
  };

  // A long module operation's turn on the bus of `devicePath` (an upgrade, a section write, an erase), held for the
  // object's life. Waits while another thread runs one there; refused at once, after an error line at `site`, when
  // this thread already does (a call from that operation's progress callback).
  class OperationTurn {
   public:
    OperationTurn(const std::string& devicePath, LogSite site);
    ~OperationTurn();
    OperationTurn(const OperationTurn&) = delete;
    OperationTurn& operator=(const OperationTurn&) = delete;
    explicit operator bool() const { return held; }

   private:
    std::shared_ptr<ModuleBusLock> bus;
    bool held = false;
  };

  // The lock of the bridge at `devicePath`; it lives while an object holds it.
  static std::shared_ptr<ModuleBusLock> Of(const std::string& devicePath);

  // Waits at most `limit` for this caller's turn; false when it has not come, the turn given up. (The names let
  // std::unique_lock hold it.)
  bool try_lock_for(std::chrono::milliseconds limit);
  void unlock();

 private:
  // Waits for the operation turn; false at once when this thread holds it.
  bool BeginOperation();
  void EndOperation();

  std::mutex mutex;
  std::condition_variable turnChanged;
  uint64_t nextTurn = 0;
  uint64_t turn = 0;           // the holder's, or the next waiter's when none holds it
  std::set<uint64_t> givenUp;  // turns whose waiters left before them
  std::condition_variable operationEnded;
  std::thread::id operationThread;  // the thread running a long operation; none when no one does
};
