// The serial-number and location-path queries of the USB devices of one enumeration pass, and the device-node
// helpers they use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

// The room for a device instance identifier, its terminating zero included.
inline constexpr DWORD kInstanceIdSize = 260;

// One device's queries: what is asked, and their answers.
struct USBDeviceQuery {
  USBDeviceQuery(uint16_t vid, uint16_t pid, std::string symbolicLink)
      : vid(vid), pid(pid), symbolicLink(std::move(symbolicLink)) {}

  uint16_t vid;
  uint16_t pid;
  std::string symbolicLink;
  int serialResult = -1;   // 0 with `serial`, else -1
  std::string serial;      // at most 63 characters; empty unless found
  int locationResult = 0;  // -1 when the devices could not be read, else 0 (whether or not a path was found)
  std::string locationPath;
};

// Each query takes its listings once for all `devices` and walks each once, reading a node's instance identifier at
// most once and stopping when no device waits for a node. A listing or an identifier that cannot be read fails the
// query of every device still waiting for it, each logging its line. Nothing is kept between calls. The caller
// serialises.
void GetUSBDeviceSerialNumbers(std::vector<USBDeviceQuery>& devices);
void GetUSBDeviceLocationPaths(std::vector<USBDeviceQuery>& devices);

// The upper-cased, non-empty text between the link's second and third "#".
bool ParseSymbolicLinkInstance(const std::string& link, std::string& instance);
// The four hexadecimal characters behind "VID_" and behind "PID_".
bool ParseVidPid(std::string_view instanceId, uint16_t& vid, uint16_t& pid);
// The text after the last "\" of the parent's instance identifier; false when empty.
bool GetParentInstanceSuffix(DEVINST device, std::string& suffix);
// The first string of the device's location paths; false (and `path` untouched) when there is none.
bool GetLocationPathProperty(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& path);
std::string ToUpper(std::string text);
