// The lock of one bridge's module bus, shared by every camera object that speaks to that bridge.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Thread-safe. Waiters take their turns in the order they came, so no reader of a busy bus waits past its bound
// while others keep taking the bus.
class ModuleBusLock {
 public:
  // The lock of the bridge at `devicePath`; it lives while an object holds it.
  static std::shared_ptr<ModuleBusLock> Of(const std::string& devicePath);

  // Waits at most `limit` for this caller's turn; false when it has not come, the turn given up. (The names let
  // std::unique_lock hold it.)
  bool try_lock_for(std::chrono::milliseconds limit);
  void unlock();

  // Counts this thread's give-ups from its making: whether a request since then gave up waiting for its turn.
  class GiveUpWatch {
   public:
    GiveUpWatch();
    bool GaveUp() const;

   private:
    uint64_t start;
  };

 private:
  std::mutex mutex;
  std::condition_variable turnChanged;
  uint64_t nextTurn = 0;
  uint64_t turn = 0;           // the holder's, or the next waiter's when none holds it
  std::set<uint64_t> givenUp;  // turns whose waiters left before them
};
