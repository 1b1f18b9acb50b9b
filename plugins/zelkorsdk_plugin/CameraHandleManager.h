// The process-wide registry of camera handles by integer id.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include <zelkorsdk.h>

namespace zelkorsdk {

// Thread-safe. Ids count up from 1 and are not issued again until the counter wraps past 2147483647.
class CameraHandleManager {
 public:
  static CameraHandleManager& getInstance();

  // Registers `camera` under a new id and returns the id.
  int addCamera(std::shared_ptr<ZkCamera> camera);
  // The registered camera, or an empty handle.
  std::shared_ptr<ZkCamera> getCamera(int handleId);
  // Drops the registry's reference; true when the id was registered.
  bool removeCamera(int handleId);

 private:
  friend struct CameraHandleManagerTestAccess;

  CameraHandleManager() = default;
  int allocateHandleId();

  std::mutex mutex_;
  std::map<int, std::shared_ptr<ZkCamera>> cameras_;
  std::atomic<int> nextId_{1};
};

}  // namespace zelkorsdk
