// The module camera over the UVC extension unit: the I2C tunnel, boot-data headers, bridge firmware version,
// program mode and reset.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ModuleBusLock.h"
#include "ZkZelkorCamera.h"
#include "core/LogSite.h"

// Thread-safe for single operations: a tunnel transfer holds the module-bus lock of the camera's bridge across its
// requests, so no two threads, through this object or another of the same device, receive each other's replies.
// Longer sequences are the caller's to serialise.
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
  // Sends `request`, a bridge request that a long module operation must not meet, marked in flight on the device's
  // lock so that no such operation starts before it answers; -1, nothing sent, after `refusal` at `site` while one
  // runs.
  int BridgeRequest(LogSite site, const std::function<int()>& request,
                    const char* refusal =
                        "Module busy: a module operation is running on the device; the bridge is "
                        "not switched or reset");
  // Whether no long operation of another thread programs the chip at `i2cAddress`; else false after a line at `site`.
  bool ChipFree(LogSite site, uint8_t i2cAddress);

 protected:
  // One SET_CUR of `value` on `selector`; logs `failure` and gives -1 when it fails.
  int SendByte(uint8_t selector, uint8_t value, const char* failure);
  // One GET_CUR or SET_CUR (`code`) of a one-byte selector, without a message of its own; 0 or -1.
  int ByteRequest(uint8_t selector, uint8_t code, uint8_t& value);
  // A tunnel record the caller lays out itself: SET_CUR of its first 256 or 512 bytes (as the bridge takes them),
  // then for a read GET_CUR into the same bytes; 0 or -1, without a message of its own.
  int TunnelRecord(std::array<uint8_t, 512>& record, bool read);
  // The bridge's module bus, held for one request to the chip at `i2cAddress` (none: the request names no chip) and
  // its reply; not held, after an error line at `site`, when another request keeps it past the bound, such as one
  // that never returns, or when another thread's long operation programs that chip.
  std::unique_lock<ModuleBusLock> HoldModuleBus(LogSite site, std::optional<uint8_t> i2cAddress);
  // The open camera's control for a request that reaches the module; empty, after a line at `site`, when the camera
  // is not open, which counts as a give-up: the request says nothing of the module.
  std::shared_ptr<CameraControl> ModuleControl(LogSite site) const;

 private:
  static void LogProgrammed(LogSite site, uint8_t i2cAddress);
  // The bridge's firmware version (the tunnel's frame size) and the initial flip, read as the open ends.
  void ReadAfterOpen();
  // Reads `size` boot-data bytes from the start of the header into `record`.
  int ReadBootdata(uint16_t size, uint8_t* record);

  std::atomic<bool> smallTunnelBuffer = false;  // 256-byte tunnel frames
  uint16_t bootdataRegisterBase;
  std::shared_ptr<ModuleBusLock> moduleBus;
};
