// The lock of one bridge's module bus, shared by every camera object that speaks to that bridge.
#include "ModuleBusLock.h"

#include <map>

namespace {

thread_local uint64_t giveUps = 0;

}  // namespace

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

bool ModuleBusLock::try_lock_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  const uint64_t mine = nextTurn++;
  if (turnChanged.wait_for(lock, limit, [&] { return turn == mine; })) return true;
  givenUp.insert(mine);
  ++giveUps;
  return false;
}

void ModuleBusLock::unlock() {
  {
    std::lock_guard lock(mutex);
    ++turn;
    while (givenUp.erase(turn) != 0) ++turn;
  }
  turnChanged.notify_all();
}

ModuleBusLock::GiveUpWatch::GiveUpWatch() : start(giveUps) {}

bool ModuleBusLock::GiveUpWatch::GaveUp() const { return giveUps != start; }
