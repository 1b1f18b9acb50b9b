// The operation mutexes by device path and the detached threads that run long operations under them.
#include "DetachedOperation.h"

#include <map>
#include <thread>

namespace zelkorsdk {

std::shared_ptr<std::mutex> CameraOperationMutex(const std::string& devicePath) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> mutexes;
  std::lock_guard lock(registryMutex);
  std::erase_if(mutexes, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::mutex>& slot = mutexes[devicePath];
  std::shared_ptr<std::mutex> mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    slot = mutex;
  }
  return mutex;
}

std::shared_ptr<std::mutex> CameraOperationMutex(const std::shared_ptr<ZkCamera>& camera) {
  std::string devicePath;
  ZkGetDevicePath(camera, devicePath);
  return CameraOperationMutex(devicePath);
}

std::shared_ptr<std::mutex> BridgeUpgradeMutex() {
  static const auto mutex = std::make_shared<std::mutex>();
  return mutex;
}

void StartDetachedOperation(std::shared_ptr<std::mutex> operationMutex, std::function<void()> body) {
  std::thread([operationMutex = std::move(operationMutex), body = std::move(body)]() mutable {
    {
      std::lock_guard lock(*operationMutex);
      try {
        body();
      } catch (...) {
        // Nothing leaves the thread: an event that could not be built is lost.
      }
    }
    body = nullptr;  // the closure's references go before the thread ends
  }).detach();
}

}  // namespace zelkorsdk
