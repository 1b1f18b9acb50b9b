// The camera manager over the platform's device list.
#pragma once

#include "ZkCameraManager.h"
#include "platform/windows/PlatformCameraListWin.h"

// Not thread-safe: every caller holds GetCameraManagerMutex().
class ZkCameraManagerWin final : public ZkCameraManager {
 public:
  ZkCameraManagerWin();

  std::shared_ptr<ZkCamera> InitialCameraDevice(int index) override;
  std::vector<std::string> DiscoverCameraDevices() override;
  std::vector<std::pair<std::string, std::string>> DiscoverCameraDevicesWithLocation() override;
  int ResetActiveRoute() override;
  std::shared_ptr<ZkRoute> LoadRouteYamlConfig(std::string path) override;
  int ActivateYamlRouteConfig(std::shared_ptr<ZkRoute> route) override;

 private:
  void Enumerate();

  std::shared_ptr<PlatformCameraListWin> cameraList;
};

// The name discovery lists for a device: the friendly name, with "-" and the last five characters of the serial
// number for a family camera whose serial is at least five letters and digits (not on the FX20 bridge).
std::string DisplayName(const ZkDeviceInfo& info);
