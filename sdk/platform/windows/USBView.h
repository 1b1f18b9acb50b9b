// USB topology queries of one device: the speed of its hub port, its location path and its serial number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "USBDeviceQueries.h"

// Made on the stack for one device and used by one thread.
class USBView {
 public:
  USBView() = default;
  USBView(uint16_t vid, uint16_t pid) : targetVid(vid), targetPid(pid) {}

  // The speed walk over host controllers 0 to 9; true only when all ten were walked.
  bool EnumerateHostControllers();
  void EnumerateHub(const char* hubName, const char* label);
  // Walks the ports of an open hub and closes `hub`.
  void EnumerateHubPorts(HANDLE hub, int portCount);
  // 0 whether or not a path was found; -1 when the devices cannot be read.
  int GetUSBDeviceLocationPath(uint16_t vid, uint16_t pid, const std::string& symbolicLink, std::string& locationPath);
  // 0 with the serial number in serialBuffer, else -1.
  int GetUSBDeviceSerialNumber(uint16_t vid, uint16_t pid, std::string symbolicLink);

  uint16_t targetVid = 0;
  uint16_t targetPid = 0;
  std::string portSpeedName;  // of the last matching port; empty until one matched
  int32_t portSpeed = 0;
  char serialBuffer[64] = {};
  // Ports from the root hub to the device, as its location path gives them. When a matching port sits there, it
  // is the device's own: later matches (other devices of the same vid and pid) leave the speed alone.
  std::vector<int> targetPortChain;

 private:
  void ReadPortSpeed(HANDLE hub, ULONG port);

  std::vector<int> hubChain;  // ports from the root hub to the hub being walked
  bool ownPortFound = false;
};

// The text in the ANSI code page; none when it does not convert.
std::optional<std::string> WideToAnsi(const wchar_t* text);
// The port numbers of the "USB(n)" parts of a location path, root side first; empty when a part is malformed.
std::vector<int> LocationPortChain(const std::string& locationPath);
