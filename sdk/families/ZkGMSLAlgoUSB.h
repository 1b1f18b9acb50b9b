// The GMSL link-margin test over a USB module camera: the chip scan behind its I2C tunnel and the sweeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GmslDevice.h"
#include "ZkGMSLAlgo.h"

// Lives for one run on the caller's thread.
class ZkGMSLAlgoUSB : public ZkGMSLAlgo {
 public:
  int RunGMSLAlgo(std::shared_ptr<ZkZelkorCamera> camera, GMSLMarginResult& result, int iterations,
                  std::function<void(int)> progress) override;
  // Scans the bus for the deserializer and a serializer of the link map; 0 with both chips and the link set, or -1.
  int FindDesSerDevice();

 private:
  // The scan's findings: the first deserializer (none: 0), every serializer address, and the address whose read gave
  // up waiting for the module bus, where the scan stopped (none: 0).
  struct ScanResult {
    uint8_t deserializerAddress = 0;
    const char* deserializerName = nullptr;
    std::vector<uint8_t> serializerAddresses;
    uint8_t busyAt = 0;
  };

  ScanResult ScanBus();
  std::unique_ptr<GmslDevice> MakeChip(uint8_t address, const char* name) const;

  std::unique_ptr<GmslDevice> deserializer;
  std::unique_ptr<GmslDevice> serializer;
  std::shared_ptr<ZkZelkorCamera> camera;
  int link = 0;
  ZK_CAMERA_INTERFACE_TYPE interfaceType = ZK_CAMERA_INTERFACE_TYPE_USB;
  std::string devicePath;
};
