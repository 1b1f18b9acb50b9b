// FX3 boot-device discovery through the bridge vendor's device library and SetupAPI.
#include "FX3DeviceList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <devpkey.h>

#include "platform/windows/USBDeviceQueries.h"
#include "platform/windows/USBView.h"

namespace {

constexpr uint16_t kBootLoaderPid = 0x00F3;
constexpr uint16_t kSD3BootPid = 0x0053;
constexpr uint16_t kProgrammerPid = 0x4720;

std::string Lower(std::string text) {
  // The character passes through as unsigned char, because std::tolower on a negative char value
  // is undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// At most 4 hexadecimal digits from `at`, stopping at the first other character.
uint16_t HexPrefix(const std::string& text, std::size_t at) {
  uint32_t value = 0;
  // The loop stops after 4 digits or at the first non-hex character. For "04b4&pid", the digits 0,
  // 4, b, 4 build 0x04B4.
  for (std::size_t i = at; i < text.size() && i < at + 4 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value << 4 | static_cast<uint32_t>(std::stoi(std::string(1, text[i]), nullptr, 16));
  }
  return static_cast<uint16_t>(value);
}

// Whether the instance identifier names vid and pid with the instance segment `segment`.
bool NodeMatches(const std::string& id, uint16_t vid, uint16_t pid, const std::string& segment) {
  // The search is case-sensitive for upper-case "VID_" and "PID_". The text after the backslash
  // that follows PID_ is upper-cased before it is compared with the segment.
  const std::size_t vidAt = id.find("VID_");
  const std::size_t pidAt = id.find("PID_");
  if (vidAt == std::string::npos || pidAt == std::string::npos) return false;
  const std::size_t slash = id.find('\\', pidAt);
  if (slash == std::string::npos) return false;
  return HexPrefix(id, vidAt + 4) == vid && HexPrefix(id, pidAt + 4) == pid && ToUpper(id.substr(slash + 1)) == segment;
}

ZkDeviceInfo MakeRecord(int index, CCyUSBDevice& device, int kind) {
  ZkDeviceInfo info{};
  info.index = index;
  info.interfaceType = static_cast<ZK_CAMERA_INTERFACE_TYPE>(0);
  info.productType = static_cast<ZK_CAMERA_PRODUCT_TYPE>(0);
  // The name falls back from friendly name, to device name, to a fixed name for the kind.
  // deviceName repeats the same text.
  info.name = CypressBootDeviceName(device.FriendlyName(), device.DeviceName(), kind);
  info.path = device.DevicePath();
  info.deviceName = info.name;
  info.vid = device.VendorID();
  info.pid = device.ProductID();
  info.hardwareId = MakeVidPidKey(info.vid, info.pid);
  info.serialNumber = WideCStringToUtf8(device.SerialNumber());
  // The result is ignored. When no matching node is found, locationPath stays cleared.
  FindLocationPathForDevice(info.vid, info.pid, info.path, info.locationPath);
  return info;
}

}  // namespace

int EnumerateFX3Devices(std::vector<ZkDeviceInfo>& out) {
  out.clear();
  // One library object is reused: each index is opened, read and closed before the next is tried.
  // A record therefore copies every field it needs while the device is still open.
  CCyUSBDevice device;
  const int count = device.DeviceCount();
  for (int index = 0; index < count; ++index) {
    if (!device.Open(static_cast<UCHAR>(index))) continue;
    int kind = 0;
    if (device.VendorID() == kCypressVid &&
        ClassifyCypressBootDevice(device.ProductID(), device.FriendlyName(), device.DeviceName(), kind)) {
      out.push_back(MakeRecord(index, device, kind));
    }
    device.Close();
  }
  return static_cast<int>(out.size());
}

bool ClassifyCypressBootDevice(uint16_t pid, const std::string& friendlyName, const std::string& deviceName,
                               int& kind) {
  // Both names are joined and lower-cased, so a word matches in either name and in any case.
  const std::string text = Lower(friendlyName + " " + deviceName);
  kind = 0;
  // The branch order decides overlaps. A name with "sd3" and "boot" is an SD3 boot device whatever
  // its pid. PID 0x0053 counts only with "westbridge" in the text. PID 0x4720 named "FX3
  // BootLoader" becomes kFX3BootLoader, because that branch is tested before the programmer
  // branch.
  if (Has(text, "sd3") && Has(text, "boot")) {
    kind = kSD3BootDevice;
  } else if (pid == kSD3BootPid && Has(text, "westbridge")) {
    kind = kSD3BootDevice;
  } else if ((Has(text, "fx3") && Has(text, "bootloader")) || pid == kBootLoaderPid) {
    kind = kFX3BootLoader;
  } else if ((Has(text, "fx3") && Has(text, "programmer")) || pid == kProgrammerPid) {
    kind = kFX3FlashProgrammer;
  }
  return kind != 0;
}

std::string CypressBootDeviceName(const std::string& friendlyName, const std::string& deviceName, int kind) {
  if (!friendlyName.empty()) return friendlyName;
  if (!deviceName.empty()) return deviceName;
  switch (kind) {
    case kSD3BootDevice: return "SD3 Boot";
    case kFX3BootLoader: return "FX3 BootLoader";
    case kFX3FlashProgrammer: return "FX3 Programmer";
    default: return "Unknown Cypress Device";
  }
}

std::string MakeVidPidKey(uint16_t vid, uint16_t pid) {
  char key[18];
  // The buffer holds 17 characters plus the terminating NUL, for example "vid_04b4&pid_00f3".
  std::snprintf(key, sizeof key, "vid_%04x&pid_%04x", vid, pid);
  return key;
}

std::string GetDevicePathInstanceSegment(const std::string& devicePath) {
  const std::size_t first = devicePath.find('#');
  const std::size_t second = first == std::string::npos ? first : devicePath.find('#', first + 1);
  const std::size_t third = second == std::string::npos ? second : devicePath.find('#', second + 1);
  if (third == std::string::npos) return {};
  return ToUpper(devicePath.substr(second + 1, third - second - 1));
}

bool FindLocationPathForDevice(uint16_t vid, uint16_t pid, const std::string& devicePath, std::string& out) {
  out.clear();
  const std::string segment = GetDevicePathInstanceSegment(devicePath);
  if (segment.empty()) return false;
  // The set covers every present device enumerated under "USB", of any class, so the matching node
  // can be found through its instance identifier.
  const HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  char id[kInstanceIdSize];
  // The loop ends when SetupDiEnumDeviceInfo runs out of devices. It stops earlier at the first
  // node that matches, even if no location path could be read for it.
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    if (!SetupDiGetDeviceInstanceIdA(set, &device, id, kInstanceIdSize, nullptr)) continue;
    if (NodeMatches(id, vid, pid, segment)) {
      GetDeviceLocationPath(set, &device, out);
      break;
    }
  }
  // The set is destroyed on every path after it was created, including after a match.
  SetupDiDestroyDeviceInfoList(set);
  return !out.empty();
}

bool GetDeviceLocationPath(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& out) {
  return GetLocationPathProperty(set, device, out) && !out.empty();
}

bool IsCompatibleWithTarget(const ZkDeviceInfo& info, ZK_FX3_FW_TARGET target) {
  switch (target) {
    case ZK_FX3_FW_TARGET_RAM: return info.pid == kBootLoaderPid || info.pid == kSD3BootPid;
    case ZK_FX3_FW_TARGET_I2C:
    case ZK_FX3_FW_TARGET_SPI: return info.pid == kProgrammerPid;
    default: return false;
  }
}

std::unique_ptr<CCyUSBDevice> OpenFX3DeviceByPath(const std::string& devicePath) {
  auto device = std::make_unique<CCyUSBDevice>();
  const int count = device->DeviceCount();
  for (int index = 0; index < count; ++index) {
    if (!device->Open(static_cast<UCHAR>(index))) continue;
    // A matching device is returned still open, and the caller then owns it. Non-matching devices
    // are closed before the next index is opened.
    if (Lower(device->DevicePath()) == Lower(devicePath)) return device;
    device->Close();
  }
  return nullptr;
}

std::string WideCStringToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // Passing -1 converts through the terminating NUL, so the size includes it. A result of 1 is an
  // empty string, and 0 is a failure.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr) == 0) return {};
  // Drops the NUL that the conversion wrote into the last byte.
  utf8.resize(static_cast<std::size_t>(size) - 1);
  return utf8;
}
