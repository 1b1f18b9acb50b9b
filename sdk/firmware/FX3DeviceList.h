// FX3 boot devices found through the bridge vendor's device library, and their physical location.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <CyAPI.h>
#include <setupapi.h>

#include "zelkorsdk.h"

// The bridge vendor's USB vendor identifier, which its boot devices and flash programmer carry.
inline constexpr uint16_t kCypressVid = 0x04B4;

enum CypressBootDeviceKind : int {
  kSD3BootDevice = 1,
  kFX3BootLoader = 2,
  kFX3FlashProgrammer = 3,
};

// Clears `out` and appends one record per boot device present, in the library's index order; their number.
int EnumerateFX3Devices(std::vector<ZkDeviceInfo>& out);
// True with `kind` set for one of the three boot-device kinds; false with `kind` 0 otherwise.
bool ClassifyCypressBootDevice(uint16_t pid, const std::string& friendlyName, const std::string& deviceName, int& kind);
// The friendly name, else the device name, else the kind's default name.
std::string CypressBootDeviceName(const std::string& friendlyName, const std::string& deviceName, int kind);
// "vid_xxxx&pid_xxxx" in lower-case hexadecimal.
std::string MakeVidPidKey(uint16_t vid, uint16_t pid);
// The text between the path's second and third '#', upper-cased; empty with fewer than three '#'.
std::string GetDevicePathInstanceSegment(const std::string& devicePath);
// The first location path of the present USB device node of vid, pid and the path's instance segment.
bool FindLocationPathForDevice(uint16_t vid, uint16_t pid, const std::string& devicePath, std::string& out);
// The first location path of one device of a set; true when `out` ends up non-empty.
bool GetDeviceLocationPath(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& out);
// Target 1 needs a boot loader (0x00F3 or 0x0053), targets 2 and 3 the flash programmer (0x4720).
bool IsCompatibleWithTarget(const ZkDeviceInfo& info, ZK_FX3_FW_TARGET target);
// The library device whose path equals `devicePath` ignoring ASCII case, left open; empty when none.
std::unique_ptr<CCyUSBDevice> OpenFX3DeviceByPath(const std::string& devicePath);
// UTF-8 of a NUL-terminated UTF-16 text; empty for null, empty or unconvertible text.
std::string WideCStringToUtf8(const wchar_t* text);
