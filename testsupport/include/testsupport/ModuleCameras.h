// Builders of module cameras for tests: a USB bridge of a firmware version, the module's devices on its I2C bus
// with a boot-data header, and faults on that bus.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <testsupport/SimWorld.h>
#include <winsim/BootHeader.h>
#include <winsim/FaultPlan.h>
#include <winsim/I2cRequest.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

namespace testsupport {

// Where the module's devices answer on the bridge's bus.
inline constexpr uint8_t kImageProcessorAddress = 0x3D;  // UCA: the image processor's registers (also selector 5)
inline constexpr uint8_t kEepromAddress = 0x54;          // UCA: the boot-data EEPROM, header at register 0x0000
inline constexpr uint8_t kMcuAddress = 0x48;             // UCB: the microcontroller
inline constexpr uint32_t kMcuHeaderRegister = 0x4000;
inline constexpr uint32_t kMcuFirmwareRegister = 0x3000;  // four version bytes
inline constexpr uint32_t kMcuTypeRegister = 0x3020;      // two bytes, the type in the second

// A header of the 125-byte layout with every field set apart from the others (checksums computed).
inline winsim::SimBootHeader HeaderV3() {
  winsim::SimBootHeader header;
  header.version = 3;
  header.contentOffset = 0x0080;
  header.productName = "KORB-SIM1";
  header.contentLen = 0x00012345;
  header.contentChecksum = 0xBEEF;
  header.sensorType = 0x0356;
  header.sensorFuseId = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10};
  header.lensId = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  header.hbFwVersion = {24, 7};
  header.vendorFwVersion = 1;
  header.customNumber = 0;
  header.recordTime = {24, 7, 15, 10, 30, 45};
  header.mipiDatarate = 1500;
  return header;
}

// A header of the 144-byte layout with every field set apart from the others.
inline winsim::SimBootHeader HeaderV2() {
  winsim::SimBootHeader header;
  header.version = 2;
  header.contentOffset = 0x0090;
  header.productName = "KORB-SIM0";
  header.productVersion = 1;
  header.headInfo = "sim head info";
  header.lensVersion = 2;
  header.contentVersion = 3;
  header.contentChecksum = 0x12345678;
  header.contentLen = 0x00023456;
  header.pllBootdataLen = 0x0140;
  return header;
}

// A device of 2-byte registers at `address` holding `contents`.
inline winsim::SimI2cDevice RegisterSpace(uint8_t address, std::vector<winsim::SimI2cDevice::Bytes> contents = {}) {
  winsim::SimI2cDevice device;
  device.address = address;
  device.contents = std::move(contents);
  return device;
}

// An image sensor behind the image processor: at `sid` (the 8-bit address form), chip 0x0F56 with its fuse words
// 0xF000..0xF007 at 0x34C0.
inline winsim::SimImageSensor ImageSensor(uint8_t sid = 0x20, uint16_t chipId = 0x0F56, uint16_t fuseBase = 0x34C0) {
  winsim::SimImageSensor sensor;
  sensor.sid = sid;
  sensor.chipId = chipId;
  sensor.fuseBase = fuseBase;
  sensor.fuseWords = {0xF000, 0xF001, 0xF002, 0xF003, 0xF004, 0xF005, 0xF006, 0xF007};
  return sensor;
}

// The AP1302 at 0x3D with `sensors` behind it.
inline winsim::SimI2cDevice ImageProcessor(std::vector<winsim::SimImageSensor> sensors = {ImageSensor()}) {
  winsim::SimI2cDevice device = RegisterSpace(kImageProcessorAddress);
  device.ap1302.emplace();
  device.ap1302->sensors = std::move(sensors);
  return device;
}

// A camera of the UCA family (named for its section of the sample configuration): a bridge of `bridgeVersion`, the
// AP1302 at 0x3D with one image sensor (ImageProcessor()) and the EEPROM at 0x54 holding `header` from register 0.
inline winsim::SimCamera UcaModuleCamera(const std::string& id, std::array<uint8_t, 4> bridgeVersion,
                                         const winsim::Blob& header, uint16_t pid = 0x00F3,
                                         const std::wstring& name = L"SimCam UA100") {
  winsim::SimCamera camera = winsim::MakeCamera(id, name, kTestVid, pid);
  camera.mediaTypes = {Type(MFVideoFormat_UYVY, 1280, 720)};
  camera.extensionUnit.emplace();
  camera.extensionUnit->firmwareVersion = bridgeVersion;
  camera.extensionUnit->i2cDevices = {ImageProcessor(), RegisterSpace(kEepromAddress, {{0, header}})};
  return camera;
}

// A camera of the UCB family: a bridge of `bridgeVersion` and the microcontroller at 0x48 holding `header` from
// 0x4000, its firmware version from 0x3000 and its type in the second byte of 0x3020; its IMU is ready at once.
inline winsim::SimCamera UcbModuleCamera(const std::string& id, std::array<uint8_t, 4> bridgeVersion,
                                         const winsim::Blob& header, std::array<uint8_t, 4> mcuFirmware = {24, 7, 1, 0},
                                         uint8_t mcuType = 0, uint16_t pid = 0x00C3,
                                         const std::wstring& name = L"SimCam UB100") {
  winsim::SimCamera camera = winsim::MakeCamera(id, name, kTestVid, pid);
  camera.mediaTypes = {Type(MFVideoFormat_YUY2, 1280, 720)};
  camera.extensionUnit.emplace();
  camera.extensionUnit->firmwareVersion = bridgeVersion;
  camera.extensionUnit->i2cDevices = {
      RegisterSpace(kMcuAddress, {{kMcuHeaderRegister, header},
                                  {kMcuFirmwareRegister, {mcuFirmware.begin(), mcuFirmware.end()}},
                                  {kMcuTypeRegister, {0x00, mcuType}}})};
  camera.extensionUnit->i2cDevices[0].microcontroller = winsim::SimI2cDevice::Microcontroller{};
  return camera;
}

// Puts a new, empty plan of faults on the I2C bus behind camera `id`'s bridge and returns it for the test's rules.
inline std::shared_ptr<winsim::FaultPlan<winsim::I2cRequest>> PlanI2cFaults(const std::string& id) {
  auto plan = std::make_shared<winsim::FaultPlan<winsim::I2cRequest>>();
  winsim::World::Get().Update(id, [&](winsim::SimCamera& camera) { camera.extensionUnit->i2cFaults = plan; });
  return plan;
}

// The class requests of extension-unit `selector` on a camera's USB wire, for its fault plan: SET_CUR (0x01) or
// GET_CUR (0x81).
inline std::function<bool(const winsim::UsbRequest&)> XuRequest(uint8_t selector, uint8_t request) {
  const auto requestType = static_cast<uint8_t>((request & 0x80) != 0 ? 0xA1 : 0x21);
  return winsim::UsbRequest::Control(requestType, request, static_cast<uint16_t>(selector << 8), 0x0300);
}

// The tunnel frames (selector 6 SET_CUR data) camera `id`'s bridge received, in order.
inline std::vector<winsim::Blob> TunnelFrames(const std::string& id) {
  std::vector<winsim::Blob> frames;
  for (const winsim::BridgeRequest& request : winsim::BridgeRequests(id)) {
    if (request.selector == 6 && request.request == 0x01) frames.push_back(request.bytes);
  }
  return frames;
}

// The sensor modules' identity registers and chips.
inline constexpr uint8_t kImuAddress = 0x6A;                // KORC: the IMU chip, its identity at 1-byte register 0x0F
inline constexpr uint32_t kMcuSensorChipRegister = 0x3008;  // then the customer ID at 0x300A

// Makes camera's microcontroller (from UcbModuleCamera) a KORA module: its sensor's chip and customer IDs, the board
// byte and MCU kind at 0x3020, and an IMU chip answering `imuIdentity` (none: no IMU on the bus).
inline void SetKoraModule(winsim::SimCamera& camera, uint16_t chip, uint16_t customer, uint8_t board, uint8_t mcuKind,
                          std::optional<uint8_t> imuIdentity) {
  std::vector<winsim::SimI2cDevice>& devices = camera.extensionUnit->i2cDevices;
  devices[0].contents.push_back({kMcuSensorChipRegister,
                                 {static_cast<uint8_t>(chip >> 8), static_cast<uint8_t>(chip),
                                  static_cast<uint8_t>(customer >> 8), static_cast<uint8_t>(customer)}});
  devices[0].contents.push_back({kMcuTypeRegister, {board, mcuKind}});
  if (!imuIdentity) return;
  winsim::SimI2cDevice imu = RegisterSpace(kImuAddress, {{0x0F, {*imuIdentity}}});
  imu.registerWidth = 1;
  devices.push_back(imu);
}

// The AP1302 module's boot-data EEPROM: 128 KiB with 128-byte pages, answering at 0x54 for bytes 0x00000-0x0FFFF and
// at 0x55 for 0x10000-0x1FFFF.
inline constexpr uint8_t kEepromHighAddress = 0x55;
inline constexpr uint32_t kEepromSize = 0x20000;
inline constexpr uint32_t kEepromBank = 0x10000;

// Replaces the EEPROM of camera (from UcaModuleCamera) by the 128 KiB one holding `contents` from byte 0 and 0xFF
// after them.
inline void SetKorbEeprom(winsim::SimCamera& camera, winsim::Blob contents) {
  contents.resize(kEepromSize, 0xFF);
  std::vector<winsim::SimI2cDevice>& devices = camera.extensionUnit->i2cDevices;
  std::erase_if(devices, [](const winsim::SimI2cDevice& device) { return device.address == kEepromAddress; });
  for (const uint8_t address : {kEepromAddress, kEepromHighAddress}) {
    const auto bank = contents.begin() + (address - kEepromAddress) * kEepromBank;
    winsim::SimI2cDevice device = RegisterSpace(address, {{0, winsim::Blob(bank, bank + kEepromBank)}});
    device.pageSize = 128;
    devices.push_back(std::move(device));
  }
}

// The EEPROM's 128 KiB as the module stores them.
inline winsim::Blob KorbEeprom(const std::string& id) {
  winsim::Blob bytes = winsim::PeekModule(id, kEepromAddress, 0, kEepromBank);
  const winsim::Blob high = winsim::PeekModule(id, kEepromHighAddress, 0, kEepromBank);
  bytes.insert(bytes.end(), high.begin(), high.end());
  return bytes;
}

}  // namespace testsupport
