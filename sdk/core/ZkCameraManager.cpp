// The process-wide camera manager.
#include "ZkCameraManager.h"

#include "ZkCameraManagerWin.h"

// Every manager this factory makes is a ZkCameraManagerWin.
std::unique_ptr<ZkCameraManager> ZkCameraManager::Create() { return std::make_unique<ZkCameraManagerWin>(); }

ZkCameraManager& GetCameraManager() {
  static std::unique_ptr<ZkCameraManager> manager;
  // Filled only on the first call; every later call returns that same instance.
  if (!manager) manager = ZkCameraManager::Create();
  return *manager;
}

std::mutex& GetCameraManagerMutex() {
  static std::mutex mutex;
  return mutex;
}
