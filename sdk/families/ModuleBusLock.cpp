// The locks of one bridge's module bus, shared by every camera object that speaks to that bridge.
#include "ModuleBusLock.h"

#include <map>
#include <utility>

#include "core/GiveUpCount.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"
#include "core/ZkCallbackSink.h"

// This records the process-wide give-up count, so GaveUp reports a give-up or refusal counted by
// any thread since construction, not only by this one.
ModuleBusLock::GiveUpWatch::GiveUpWatch() : start(GiveUpCount::Now()) {}

bool ModuleBusLock::GiveUpWatch::GaveUp() const { return GiveUpCount::Now() != start; }

void ModuleBusLock::CountGiveUp() { GiveUpCount::Add(); }

ModuleBusLock::OperationTurn::OperationTurn(const ZkCamera& camera, LogSite site,
                                            std::initializer_list<uint8_t> programmed)
    : camera(camera), bus(Of(camera.DeviceInfo().path)) {
  Begin begun = Begin::kAnother;
  // Begun under the camera's lock: a close or reopen of the camera lands wholly before the turn or after it.
  const bool open = camera.MarkOperation([&] {
    begun = bus->BeginOperation(programmed);
    return begun == Begin::kTaken;
  });
  // When the camera is closed, the constructor returns before the switch, so held is not set and
  // the destructor does nothing.
  if (!open) {
    LogErrorAt(site, "Camera is not open");
    return;
  }
  switch (begun) {
    // Only kTaken sets held, so the destructor ends the operation only for a turn that actually
    // began one.
    case Begin::kTaken: held = true; break;
    case Begin::kThisThread:
      LogErrorAt(site, "Module busy: this thread is already running a module operation on the device");
      break;
    case Begin::kAnother: LogErrorAt(site, "Module busy: another module operation is running on the device"); break;
    case Begin::kBridgeRequest: LogErrorAt(site, "Module busy: a bridge request is in flight on the device"); break;
  }
}

ModuleBusLock::OperationTurn::~OperationTurn() {
  if (!held) return;
  bus->EndOperation();
  camera.ClearOperation();
}

void ModuleBusLock::OperationTurn::Program(uint8_t address) const {
  // The chip is added under the bus mutex, so a Take on another thread sees it refused from then
  // on.
  std::lock_guard lock(bus->mutex);
  bus->programmedChips.set(address);
}

ModuleBusLock::TransferTurn::TransferTurn(std::shared_ptr<ModuleBusLock> of) : bus(std::move(of)) {
  std::unique_lock lock(bus->mutex);
  // This waits up to kWait for a transfer turn. On a timeout, held is false and the ticket is
  // recorded as given up, so Pass skips it later.
  held = bus->transfers.Wait(lock, bus->transferTurnChanged, kWait);
}

ModuleBusLock::TransferTurn::~TransferTurn() {
  if (!held) return;
  {
    std::lock_guard lock(bus->mutex);
    bus->transfers.Pass();
  }
  // The waiters are notified after the mutex is released, so each woken waiter can take the lock
  // at once.
  bus->transferTurnChanged.notify_all();
}

// The registry holds weak pointers, so a path's lock lives only while some camera holds it.
// Expired entries are purged on every call, and the same path returns the same object while any
// holder remains.
std::shared_ptr<ModuleBusLock> ModuleBusLock::Of(const std::string& devicePath) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<ModuleBusLock>> locks;
  std::lock_guard lock(registryMutex);
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<ModuleBusLock>& slot = locks[devicePath];
  std::shared_ptr<ModuleBusLock> bus = slot.lock();
  if (!bus) {
    bus = std::make_shared<ModuleBusLock>();
    slot = bus;
  }
  return bus;
}

ModuleBusLock::Wait ModuleBusLock::Take(std::optional<uint8_t> address, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  // On kGaveUp the turn was never held. On kRefused the turn is passed on at once, so the next
  // waiter proceeds. On kHeld the caller owns the turn until unlock().
  if (!requests.Wait(lock, turnChanged, limit)) return Wait::kGaveUp;
  if (!address || !RefusedLocked(*address)) return Wait::kHeld;
  GiveUpCount::Add();
  requests.Pass();
  lock.unlock();
  turnChanged.notify_all();
  return Wait::kRefused;
}

void ModuleBusLock::unlock() {
  {
    std::lock_guard lock(mutex);
    requests.Pass();
  }
  turnChanged.notify_all();
}

// This counts only the threads still waiting for a transfer turn, not the one holding it.
std::size_t ModuleBusLock::TransferWaiters() {
  std::lock_guard lock(mutex);
  return transfers.waiters;
}

bool ModuleBusLock::Programmed(uint8_t address) {
  std::lock_guard lock(mutex);
  return RefusedLocked(address);
}

bool ModuleBusLock::BeginBridgeRequest() {
  std::lock_guard lock(mutex);
  // Bridge requests are refused while an operation is running. The counter lets several requests
  // overlap, and BeginOperation is refused while any of them is still outstanding.
  if (operationThread != std::thread::id()) return false;
  ++bridgeRequests;
  return true;
}

void ModuleBusLock::EndBridgeRequest() {
  std::lock_guard lock(mutex);
  --bridgeRequests;
}

ModuleBusLock::Begin ModuleBusLock::BeginOperation(std::initializer_list<uint8_t> programmed) {
  std::lock_guard lock(mutex);
  const std::thread::id self = std::this_thread::get_id();
  // The same-thread check comes first, so a nested attempt reports kThisThread instead of
  // kAnother.
  if (operationThread == self) return Begin::kThisThread;
  if (operationThread != std::thread::id()) return Begin::kAnother;
  if (bridgeRequests > 0) return Begin::kBridgeRequest;
  operationThread = self;
  // The callback depth and the log-callback state are saved so RefusedLocked can tell the
  // operation itself from a callback running on the same thread.
  operationCallbackDepth = ProgressCallbackDepth();
  operationInLogCallback = ZkCallbackSink::IsCallingBack();
  for (const uint8_t address : programmed) programmedChips.set(address);
  return Begin::kTaken;
}

void ModuleBusLock::EndOperation() {
  std::lock_guard lock(mutex);
  operationThread = std::thread::id();
  programmedChips.reset();
}

bool ModuleBusLock::Turns::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                                std::chrono::milliseconds limit) {
  // Turns form a ticket queue in which a waiter is served when current equals its ticket. For
  // example, with tickets 0, 1 and 2 where 1 timed out, passing from 0 sets current to 1, finds 1
  // in givenUp, erases it and moves on to 2.
  const uint64_t mine = next++;
  ++waiters;
  const bool taken = changed.wait_for(lock, limit, [&] { return current == mine; });
  --waiters;
  if (!taken) {
    givenUp.insert(mine);
    GiveUpCount::Add();
  }
  return taken;
}

void ModuleBusLock::Turns::Pass() {
  ++current;
  while (givenUp.erase(current) != 0) ++current;
}

bool ModuleBusLock::RefusedLocked(uint8_t address) const {
  // An unprogrammed or out-of-range address is never refused. A programmed one is refused unless
  // the caller is the operation's thread at the same progress depth and with the same log-callback
  // state as when the operation began.
  if (address >= programmedChips.size() || !programmedChips.test(address)) return false;
  return operationThread != std::this_thread::get_id() || ProgressCallbackDepth() != operationCallbackDepth ||
         ZkCallbackSink::IsCallingBack() != operationInLogCallback;
}
