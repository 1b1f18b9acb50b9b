// One GMSL chip on the I2C bus behind a module camera's extension-unit tunnel.
#pragma once

#include <cstdint>
#include <memory>

#include "zelkorsdk.h"

class CameraControl;
class ZkZelkorUVCCamera;

// Each register access is one tunnel transfer of its own camera object, which holds the module-bus lock of the
// bridge's device path as every other object of that path does; sequences of accesses are the caller's to serialise.
class GmslDevice {
 public:
  // Without `control` the chip keeps no register camera and every access fails.
  GmslDevice(uint8_t address, const ZkDeviceInfo& info, std::shared_ptr<CameraControl> control);

  // One byte at 16-bit register `reg`: the tunnel's result, 0 or -1.
  int ReadReg(uint16_t reg, uint8_t* value);
  int WriteReg(uint16_t reg, uint8_t value);

  uint8_t Address() const { return address; }
  const ZkDeviceInfo& DeviceInfo() const { return deviceInfo; }

 private:
  uint8_t address;
  ZkDeviceInfo deviceInfo;
  std::shared_ptr<ZkZelkorUVCCamera> registerCamera;
};
