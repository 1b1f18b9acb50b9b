// The camera manager: configuration, discovery and camera creation, and its process-wide instance.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ConfigMap.h"
#include "ZkRoute.h"
#include "zelkorsdk.h"

// Not thread-safe: every caller holds GetCameraManagerMutex().
class ZkCameraManager {
 public:
  virtual ~ZkCameraManager() = default;
  virtual std::shared_ptr<ZkCamera> InitialCameraDevice(int index) = 0;
  virtual std::vector<std::string> DiscoverCameraDevices() = 0;
  virtual std::vector<std::pair<std::string, std::string>> DiscoverCameraDevicesWithLocation() = 0;
  virtual int ResetActiveRoute() = 0;
  virtual std::shared_ptr<ZkRoute> LoadRouteYamlConfig(std::string path) = 0;
  virtual int ActivateYamlRouteConfig(std::shared_ptr<ZkRoute> route) = 0;

  static std::unique_ptr<ZkCameraManager> Create();

 protected:
  std::vector<ZkDeviceInfo> deviceList;
  ConfigMap config;
};

// The process's manager, created on first use; the caller holds GetCameraManagerMutex().
ZkCameraManager& GetCameraManager();
std::mutex& GetCameraManagerMutex();
