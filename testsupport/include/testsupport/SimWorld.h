// Builders of simulated cameras for tests: media types, and cameras attached to the process's world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mfapi.h>
#include <winsim/World.h>

namespace testsupport {

inline constexpr uint16_t kTestVid = 0x04B4;
inline constexpr uint16_t kTestPid = 0x00F3;

inline winsim::SimMediaType Type(const GUID& subtype, uint32_t width, uint32_t height, uint32_t numerator = 30,
                                 uint32_t denominator = 1) {
  return winsim::VideoMediaType(subtype, width, height, numerator, denominator);
}

// Camera `id` named `namePrefix` + id, of the test vid and pid, with `types` and `faults`.
inline winsim::SimCamera StreamingCamera(std::vector<winsim::SimMediaType> types, winsim::SimStreamFaults faults = {},
                                         const std::string& id = "cam", const std::wstring& namePrefix = L"SimCam ") {
  winsim::SimCamera camera =
      winsim::MakeCamera(id, namePrefix + std::wstring(id.begin(), id.end()), kTestVid, kTestPid);
  camera.mediaTypes = std::move(types);
  camera.faults = faults;
  return camera;
}

// StreamingCamera attached to the world, replacing a camera of the same id.
inline void AttachCamera(std::vector<winsim::SimMediaType> types, winsim::SimStreamFaults faults = {},
                         const std::string& id = "cam", const std::wstring& namePrefix = L"SimCam ") {
  winsim::World::Get().Attach(StreamingCamera(std::move(types), faults, id, namePrefix));
}

// The location path the platform reports for a camera's video interface at `usb`.
inline std::wstring LocationPathOf(const winsim::UsbPlacement& usb) {
  std::wstring path = L"PCIROOT(0)#PCI(1400)#USBROOT(" + std::to_wstring(usb.controller) + L")";
  for (const int hubPort : usb.hubPorts) path += L"#USB(" + std::to_wstring(hubPort) + L")";
  return path + L"#USB(" + std::to_wstring(usb.port) + L")#USBMI(0)";
}

}  // namespace testsupport
