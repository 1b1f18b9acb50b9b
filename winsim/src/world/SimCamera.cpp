// The names a simulated camera reports.
#include <winsim/SimCamera.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

namespace winsim {

namespace {

// Converting through unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Derives the interface instance and the serial from the id. For example, "cam1" gives
// "6&cam1&0&0000" and L"SNcam1". The serial widens each byte on its own, so only ASCII ids carry
// over unchanged.
SimCamera MakeCamera(const std::string& id, const std::wstring& friendlyName, uint16_t vid, uint16_t pid) {
  SimCamera camera;
  camera.id = id;
  camera.friendlyName = friendlyName;
  camera.vid = vid;
  camera.pid = pid;
  camera.interfaceInstance = "6&" + id + "&0&0000";
  camera.serial = L"SN" + std::wstring(id.begin(), id.end());
  return camera;
}

std::wstring SymbolicLinkOf(const SimCamera& camera) {
  if (camera.symbolicLink) return *camera.symbolicLink;
  const std::string link = "\\\\?\\usb#" + VidPidOf(camera) + "&mi_00#" + Lower(camera.interfaceInstance) +
                           "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
  return std::wstring(link.begin(), link.end());
}

// With no override, the result is "USB\VID_xxxx&PID_xxxx\" followed by the narrowed serial.
std::string ParentInstanceIdOf(const SimCamera& camera) {
  return camera.parentInstanceId ? *camera.parentInstanceId : UsbPrefixOf(camera) + "\\" + SerialOf(camera);
}

std::string InterfaceInstanceIdOf(const SimCamera& camera) {
  return UsbPrefixOf(camera) + "&MI_00\\" + camera.interfaceInstance;
}

// With no explicit id, the GUID-shaped text is built from std::hash of the id. The low 32 bits
// fill the first group and hash >> 16 fills the last. The result is stable only within one
// standard-library implementation.
std::string ContainerIdOf(const SimCamera& camera) {
  if (!camera.containerId.empty()) return camera.containerId;
  const std::size_t hash = std::hash<std::string>{}(camera.id);
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-0000-0000-0000-%012llx}", static_cast<unsigned>(hash & 0xFFFFFFFFu),
                static_cast<unsigned long long>(hash >> 16));
  return text;
}

// Defaults to the same text as ParentInstanceIdOf when no override is set.
std::string DeviceInterfaceInstanceIdOf(const SimCamera& camera) {
  return camera.deviceInterfaceInstanceId ? *camera.deviceInterfaceInstanceId
                                          : UsbPrefixOf(camera) + "\\" + SerialOf(camera);
}

}  // namespace winsim
