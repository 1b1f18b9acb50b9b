// The module camera over the UVC extension unit: the I2C tunnel, boot-data headers, bridge firmware version,
// program mode and reset.
#pragma once

#include <cstdint>
#include <mutex>

#include "ZkZelkorCamera.h"

// Thread-safe for single operations: a tunnel transfer holds the tunnel lock across its requests, so two threads
// never receive each other's replies. Longer sequences are the caller's to serialise.
class ZkZelkorUVCCamera : public ZkZelkorCamera {
 public:
  ZkZelkorUVCCamera(ZkDeviceInfo info, uint16_t bootdataRegisterBase, uint8_t sensorI2CAddress,
                    uint8_t bootdataI2CAddress);

  int Open() override;
  int GetUSBFirmwareVersion(std::string& version) override;
  int GenericI2CRead(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length, uint8_t* data) override;
  int GenericI2CWrite(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length,
                      const uint8_t* data) override;
  int GetHeaderVersion(uint8_t& version) override;
  int GetBootdataHeaderV2(std::unique_ptr<ZkHeaderV2>& header) override;
  int GetBootdataHeaderV3(std::unique_ptr<ZkHeaderV3>& header) override;
  uint8_t GetSensorI2CAddress() override;
  uint16_t GetSensorWidthRegister() override;
  uint16_t GetSensorHeightRegister() override;
  uint16_t GetSensorFormatRegister() override;

  int GotoUSBProgramMode();
  int ResetUVC();

 protected:
  // One SET_CUR of `value` on `selector`; logs `failure` and gives -1 when it fails.
  int SendByte(uint8_t selector, uint8_t value, const char* failure);

 private:
  // Reads `size` boot-data bytes from the start of the header into `record`.
  int ReadBootdata(uint16_t size, uint8_t* record);

  bool smallTunnelBuffer = false;  // 256-byte tunnel frames; guarded by tunnelMutex
  uint16_t bootdataRegisterBase;
  std::mutex tunnelMutex;
};
