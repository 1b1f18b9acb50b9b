// The camera handle registry: ids handed out in turn, cameras added, found and removed under its lock.
#include "CameraHandleManager.h"

#include <iostream>

namespace zelkorsdk {

CameraHandleManager& CameraHandleManager::getInstance() {
  static CameraHandleManager instance;
  return instance;
}

int CameraHandleManager::allocateHandleId() {
  // Wrapping arithmetic: the id after 2147483647 reads negative and the counter starts again at 1.
  const int id = nextId_.fetch_add(1);
  if (nextId_.load() < 0) {
    std::cerr << "[CameraHandleManager] CRITICAL: Handle ID overflow detected! "
              << "Resetting to 1. This should never happen in normal operation." << std::endl;
    nextId_.store(1);
  }
  return id;
}

int CameraHandleManager::addCamera(std::shared_ptr<ZkCamera> camera) {
  std::shared_ptr<ZkCamera> replaced;  // released after unlocking
  std::lock_guard lock(mutex_);
  const int id = allocateHandleId();
  std::shared_ptr<ZkCamera>& slot = cameras_[id];
  replaced = std::move(slot);
  slot = std::move(camera);
  return id;
}

std::shared_ptr<ZkCamera> CameraHandleManager::getCamera(int handleId) {
  std::lock_guard lock(mutex_);
  const auto found = cameras_.find(handleId);
  return found == cameras_.end() ? nullptr : found->second;
}

bool CameraHandleManager::removeCamera(int handleId) {
  std::shared_ptr<ZkCamera> removed;  // released after unlocking
  std::lock_guard lock(mutex_);
  const auto found = cameras_.find(handleId);
  if (found == cameras_.end()) {
    std::cout << "[CameraHandleManager] WARNING: Attempted to remove non-existent handle ID: " << handleId << std::endl;
    return false;
  }
  removed = std::move(found->second);
  cameras_.erase(found);
  return true;
}

}  // namespace zelkorsdk
