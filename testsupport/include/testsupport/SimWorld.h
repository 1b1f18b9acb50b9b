// Builders of simulated cameras for tests: media types, cameras attached to the process's world, their extension
// units and the faults on their wires.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <mfapi.h>
#include <mferror.h>
#include <winsim/FaultPlan.h>
#include <winsim/PropertyCall.h>
#include <winsim/StreamCall.h>
#include <winsim/UsbRequest.h>
#include <winsim/World.h>

namespace testsupport {

inline constexpr uint16_t kTestVid = 0x04B4;
inline constexpr uint16_t kTestPid = 0x00F3;

inline winsim::SimMediaType Type(const GUID& subtype, uint32_t width, uint32_t height, uint32_t numerator = 30,
                                 uint32_t denominator = 1) {
  return winsim::VideoMediaType(subtype, width, height, numerator, denominator);
}

// The rules of a camera's stream faults.
using StreamFaults = std::vector<winsim::FaultRule<winsim::StreamCall>>;

// Calls of `kind` from read `after` on (winsim/StreamCall.h), struck by `fault`.
inline winsim::FaultRule<winsim::StreamCall> StreamFault(winsim::StreamCall::Kind kind, uint32_t after,
                                                         winsim::Fault fault) {
  return {winsim::StreamCall::From(kind, after), winsim::FaultSchedule::Always(), std::move(fault)};
}

// ReadSample refused with MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED once the camera has left (else it completes with
// that code).
inline winsim::FaultRule<winsim::StreamCall> RefusedReadsOfAGoneCamera() {
  return {winsim::StreamCall::ReadsOfAGoneCamera(), winsim::FaultSchedule::Always(),
          winsim::Fault::Result(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED)};
}

// Camera `id` named `namePrefix` + id, of the test vid and pid, with `types` and a plan of `faults` (none without).
inline winsim::SimCamera StreamingCamera(std::vector<winsim::SimMediaType> types, StreamFaults faults = {},
                                         const std::string& id = "cam", const std::wstring& namePrefix = L"SimCam ") {
  winsim::SimCamera camera =
      winsim::MakeCamera(id, namePrefix + std::wstring(id.begin(), id.end()), kTestVid, kTestPid);
  camera.mediaTypes = std::move(types);
  if (!faults.empty()) camera.streamFaults = std::make_shared<winsim::FaultPlan<winsim::StreamCall>>(std::move(faults));
  return camera;
}

// StreamingCamera attached to the world, replacing a camera of the same id.
inline void AttachCamera(std::vector<winsim::SimMediaType> types, StreamFaults faults = {},
                         const std::string& id = "cam", const std::wstring& namePrefix = L"SimCam ") {
  winsim::World::Get().Attach(StreamingCamera(std::move(types), std::move(faults), id, namePrefix));
}

// The image processor's register space behind a bridge (I2C address 0x3D, 2-byte registers), all zero.
inline winsim::SimI2cDevice ImageProcessorSpace() {
  winsim::SimI2cDevice space;
  space.address = 0x3D;
  return space;
}

// Camera `id` of `pid` (no name, no media types); with `withUnit`, an extension unit whose firmware version is
// 24.7.3.0, with the image processor's register space on its bus.
inline winsim::SimCamera UnitCamera(const std::string& id, uint16_t pid, bool withUnit) {
  winsim::SimCamera camera;
  camera.id = id;
  camera.pid = pid;
  if (withUnit) {
    camera.extensionUnit.emplace();
    camera.extensionUnit->firmwareVersion = {24, 7, 3, 0};
    camera.extensionUnit->i2cDevices = {ImageProcessorSpace()};
  }
  return camera;
}

// The cameras of the extension-unit tests: "fx20" on the FX20 bridge (pid 0x9708), "fx3" on the other (0x00F3), and
// "webcam" (0x6366) without a unit.
inline void AttachUnitCameras() {
  winsim::World::Get().Attach(UnitCamera("fx20", 0x9708, true));
  winsim::World::Get().Attach(UnitCamera("fx3", 0x00F3, true));
  winsim::World::Get().Attach(UnitCamera("webcam", 0x6366, false));
}

// Every call to the extension unit's `selector` (only those of `verb` when given) struck by `fault`.
inline winsim::FaultRule<winsim::PropertyCall> XuFault(uint8_t selector, winsim::Fault fault,
                                                       std::optional<winsim::PropertyCall::Verb> verb = std::nullopt) {
  return {winsim::PropertyCall::Of(winsim::PropertyCall::Set::kExtensionUnit, selector, verb),
          winsim::FaultSchedule::Always(), std::move(fault)};
}

// Puts a new, empty plan of faults on camera `id`'s property calls and returns it for the test's rules.
inline std::shared_ptr<winsim::FaultPlan<winsim::PropertyCall>> PlanPropertyFaults(const std::string& id) {
  auto plan = std::make_shared<winsim::FaultPlan<winsim::PropertyCall>>();
  winsim::World::Get().Update(id, [&](winsim::SimCamera& camera) { camera.propertyFaults = plan; });
  return plan;
}

// Puts a new, empty plan of faults on camera `id`'s USB wire and returns it for the test's rules.
inline std::shared_ptr<winsim::FaultPlan<winsim::UsbRequest>> PlanUsbFaults(const std::string& id) {
  auto plan = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  winsim::World::Get().Update(id, [&](winsim::SimCamera& camera) { camera.usbFaults = plan; });
  return plan;
}

// The location path the platform reports for a camera's video interface at `usb`.
inline std::wstring LocationPathOf(const winsim::UsbPlacement& usb) {
  std::wstring path = L"PCIROOT(0)#PCI(1400)#USBROOT(" + std::to_wstring(usb.controller) + L")";
  for (const int hubPort : usb.hubPorts) path += L"#USB(" + std::to_wstring(hubPort) + L")";
  return path + L"#USB(" + std::to_wstring(usb.port) + L")#USBMI(0)";
}

}  // namespace testsupport
