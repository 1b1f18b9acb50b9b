// The locks of one bridge's module bus, shared by every camera object that speaks to that bridge: one request at a
// time, and one long module operation at a time.
#pragma once

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/LogSite.h"
#include "core/ZkCamera.h"

// Thread-safe. Waiters for the bus or the transfer engine take their turns in the order they came, so no waiter
// waits past its bound while others keep taking what it waits for.
class ModuleBusLock {
 public:
  // Counts this thread's give-ups from its making: whether a request since then gave up waiting for its turn, was
  // refused for a chip another operation programs, or found its camera closed. None of them says anything of the
  // module. The requests of an application callback run meanwhile on this thread are not counted.
  class GiveUpWatch {
   public:
    GiveUpWatch();
    bool GaveUp() const;

   private:
    uint64_t start;
  };

  // A long module operation's turn on the bus of `camera`'s device (an upgrade, a section write, an erase, a margin
  // run, a bridge upgrade), held for the object's life. Refused at once, after an error line at `site`, when the
  // camera is not open, a long operation already runs on the device, this thread's own included (a call from
  // that operation's progress callback), or a bridge request is in flight. While it is held, another thread's
  // requests to the chips at `programmed` are refused; so are the operation's own progress and log callbacks'; and the
  // camera object is neither closed nor reopened.
  class OperationTurn {
   public:
    OperationTurn(const ZkCamera& camera, LogSite site, std::initializer_list<uint8_t> programmed = {});
    ~OperationTurn();
    OperationTurn(const OperationTurn&) = delete;
    OperationTurn& operator=(const OperationTurn&) = delete;
    explicit operator bool() const { return held; }
    // Adds a chip that the operation programs from now on.
    void Program(uint8_t address) const;

   private:
    const ZkCamera& camera;
    std::shared_ptr<ModuleBusLock> bus;
    bool held = false;
  };

  // The image processor's transfer engine, whose fields a sensor-register transfer sets over several requests: one
  // transfer at a time on the device, held for the object's life, taken in the order asked for. It waits at most
  // kWait; a wait that ends without it counts as a give-up and passes its turn on.
  class TransferTurn {
   public:
    explicit TransferTurn(std::shared_ptr<ModuleBusLock> bus);
    ~TransferTurn();
    TransferTurn(const TransferTurn&) = delete;
    TransferTurn& operator=(const TransferTurn&) = delete;
    explicit operator bool() const { return held; }

   private:
    std::shared_ptr<ModuleBusLock> bus;
    bool held = false;
  };

  enum class Wait { kHeld, kGaveUp, kRefused };

  // Shorter than the 2 s after which the channel gives up on a call and quarantines its handle: a call waiting behind
  // a hung request of another handle answers -1 first, and its handle stays usable.
  static constexpr std::chrono::milliseconds kWait{1000};

  // Counts a give-up of this thread's that happened outside the lock.
  static void CountGiveUp();

  // The lock of the bridge at `devicePath`; it lives while an object holds it.
  static std::shared_ptr<ModuleBusLock> Of(const std::string& devicePath);

  // Waits at most `limit` for this caller's turn for a request to the chip at `address` (none: a request that names
  // no chip). kRefused when the turn has come but another operation programs that chip: the turn is passed on.
  Wait Take(std::optional<uint8_t> address, std::chrono::milliseconds limit);
  // Ends a request that took its turn. (The name lets std::unique_lock hold it.)
  void unlock();
  // How many transfers wait for the engine now.
  std::size_t TransferWaiters();
  // Whether a long operation that is not this caller's programs the chip at `address`.
  bool Programmed(uint8_t address);
  // Marks a bridge request in flight, which no long operation may start under, unless a long operation runs: then
  // false, nothing marked.
  bool BeginBridgeRequest();
  // Ends a request that BeginBridgeRequest marked.
  void EndBridgeRequest();

 private:
  enum class Begin { kTaken, kThisThread, kAnother, kBridgeRequest };

  // The turns of one resource, handed out in the order they were asked for; used under `mutex`.
  struct Turns {
    // Waits at most `limit` for a new turn, woken by `changed`; false, and counted as a give-up, when it did not
    // come: the turn is then passed on when it comes.
    bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::chrono::milliseconds limit);
    // Ends the current turn: the next is the next waiter's that still wants it.
    void Pass();

    uint64_t next = 0;
    uint64_t current = 0;        // the holder's, or the next waiter's when none holds it
    std::set<uint64_t> givenUp;  // turns whose waiters left before them
    std::size_t waiters = 0;     // callers waiting for their turn
  };

  Begin BeginOperation(std::initializer_list<uint8_t> programmed);
  void EndOperation();
  // Under `mutex`: whether a request of this caller to `address` is refused.
  bool RefusedLocked(uint8_t address) const;

  std::mutex mutex;
  std::condition_variable turnChanged;
  std::condition_variable transferTurnChanged;
  Turns requests;                       // the bus's
  Turns transfers;                      // the transfer engine's
  std::thread::id operationThread;      // the thread running a long operation; none when no one does
  int operationCallbackDepth = 0;       // that thread's progress callbacks around the operation
  bool operationInLogCallback = false;  // whether the operation runs in a log callback of its thread
  int bridgeRequests = 0;               // bridge requests in flight
  std::bitset<128> programmedChips;
};
