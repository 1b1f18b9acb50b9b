// A GMSL chip's registers through a bare module camera that borrows the tested camera's control.
#include "GmslDevice.h"

#include <string>

#include "Logger.h"
#include "ZkZelkorUVCCamera.h"

namespace {

// Register addresses are sent as two bytes, and each access moves exactly one data byte.
constexpr uint8_t kRegisterWidth = 2;
constexpr uint16_t kDataLength = 1;
constexpr uint16_t kBootdataRegisterBase = 0x4000;

}  // namespace

GmslDevice::GmslDevice(uint8_t address, const ZkDeviceInfo& info, std::shared_ptr<CameraControl> control)
    : address(address), deviceInfo(info) {
  // Returning here leaves registerCamera empty, so every later ReadReg and WriteReg returns -1
  // without touching the bus.
  if (!control) {
    LogErrorAt("GmslDevice::GmslDevice", "Failed to create UVC camera control.");
    return;
  }
  auto camera = std::make_shared<ZkZelkorUVCCamera>(info, kBootdataRegisterBase, address, address);
  camera->AdoptControl(std::move(control));
  std::string version;
  camera->GetUSBFirmwareVersion(version);  // sets the tunnel's frame size to the bridge's
  // The camera is stored even if the firmware-version call failed, because its result is not
  // checked.
  registerCamera = std::move(camera);
}

int GmslDevice::ReadReg(uint16_t reg, uint8_t* value) {
  // A null `value` is refused before any transfer. Otherwise the tunnel's result is returned
  // unchanged, and the trace line is written whether or not the read succeeded.
  if (!registerCamera || value == nullptr) return -1;
  const int result = registerCamera->GenericI2CRead(address, kRegisterWidth, reg, kDataLength, value);
  LogTrace("ReadReg: devAddr: 0x{:02X}, regLen: {}, regAddr: 0x{:04X}, dataLen: {}, data: 0x{:02X})", address,
           kRegisterWidth, reg, kDataLength, *value);
  return result;
}

int GmslDevice::WriteReg(uint16_t reg, uint8_t value) {
  if (!registerCamera) return -1;
  // The local copy of `value` serves as the one-byte buffer that kDataLength describes.
  const int result = registerCamera->GenericI2CWrite(address, kRegisterWidth, reg, kDataLength, &value);
  LogTrace("WriteReg: devAddr: 0x{:02X}, regLen: {}, regAddr: 0x{:04X}, dataLen: {}, data: 0x{:02X})", address,
           kRegisterWidth, reg, kDataLength, value);
  return result;
}
