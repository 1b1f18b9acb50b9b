// USB topology queries: the port speed walk over hubs; one device's location path and serial number.
#include "USBView.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <usbioctl.h>

#include "Logger.h"
#include "ScopedHandle.h"
#include "WideToUtf8.h"

namespace {

constexpr const char* kHubTag = "USBView::EnumerateHub";
constexpr const char* kPortsTag = "USBView::EnumerateHubPorts";

// EnumerateHostControllers opens \\.\HCD0 up to \\.\HCD9 in turn, one controller number per value
// below this count.
constexpr int kHostControllerCount = 10;
// Hub names longer than this are not opened; EnumerateHub logs them as a failed CreateFile, the
// same as a refused open.
constexpr size_t kMaxHubNameLength = 255;
constexpr size_t kPipeRoom = 30;  // pipe entries the connection requests leave room for

// INVALID_HANDLE_VALUE becomes a null ScopedHandle, so callers test the result with `!`. The
// device is opened for writing and shared with other writers.
ScopedHandle OpenDevice(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return ScopedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The two-step name request: a header-sized request learns the record's full length, a second one of that
// length reads the name that follows `nameOffset`. None on failure or when the name does not convert.
template <typename Record>
std::optional<std::string> RequestName(HANDLE device, DWORD code, Record header, size_t nameOffset) {
  DWORD returned = 0;
  // The first request carries only the header. An ActualLength no longer than the header means
  // there is no name text to fetch, so none is returned.
  if (!DeviceIoControl(device, code, &header, sizeof header, &header, sizeof header, &returned, nullptr) ||
      header.ActualLength <= sizeof header) {
    return std::nullopt;
  }
  // The full-length record is zero-filled and then gets the header's fields before the name, with
  // ActualLength cleared. For connection names this includes ConnectionIndex.
  std::vector<BYTE> record(header.ActualLength, 0);
  header.ActualLength = 0;
  std::memcpy(record.data(), &header, nameOffset);
  const auto size = static_cast<DWORD>(record.size());
  if (!DeviceIoControl(device, code, record.data(), size, record.data(), size, &returned, nullptr)) return std::nullopt;
  // Each unit is copied with memcpy because the name's offset need not be aligned. Example:
  // ActualLength 30 with nameOffset 4 gives (30 - 4) / 2 = 13 units.
  std::wstring name((record.size() - nameOffset) / sizeof(char16_t), L'\0');
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t unit;
    std::memcpy(&unit, record.data() + nameOffset + i * sizeof unit, sizeof unit);
    name[i] = unit;
  }
  return WideToAnsi(name.c_str());
}

// The root hub's name, once the controller has answered with its driver key name.
std::optional<std::string> RootHubName(HANDLE controller) {
  // The driver key name is asked only to check that the controller answers, and its text is
  // dropped. If it fails, none is returned without asking for the root hub name.
  if (!RequestName(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, USB_HCD_DRIVERKEY_NAME{},
                   offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName))) {
    return std::nullopt;
  }
  return RequestName(controller, IOCTL_USB_GET_ROOT_HUB_NAME, USB_ROOT_HUB_NAME{},
                     offsetof(USB_ROOT_HUB_NAME, RootHubName));
}

std::optional<std::string> ExternalHubName(HANDLE hub, ULONG port) {
  USB_NODE_CONNECTION_NAME header{};
  header.ConnectionIndex = port;
  return RequestName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, header, offsetof(USB_NODE_CONNECTION_NAME, NodeName));
}

// A connection record of `port`, asked for with room for the pipe entries behind it.
template <typename Record>
bool QueryConnection(HANDLE hub, DWORD code, ULONG port, Record& record) {
  // The buffer is zero-initialised and the record reset, so only ConnectionIndex goes in set. On
  // failure `record` keeps that reset value.
  std::array<BYTE, sizeof(Record) + kPipeRoom * sizeof(USB_PIPE_INFO)> buffer{};
  record = Record{};
  record.ConnectionIndex = port;
  std::memcpy(buffer.data(), &record, sizeof record);
  DWORD returned = 0;
  const auto size = static_cast<DWORD>(buffer.size());
  if (!DeviceIoControl(hub, code, buffer.data(), size, buffer.data(), size, &returned, nullptr)) return false;
  std::memcpy(&record, buffer.data(), sizeof record);
  return true;
}

const char* SpeedName(int speed) {
  switch (speed) {
    case UsbLowSpeed: return "LowSpeed";
    case UsbFullSpeed: return "FullSpeed";
    case UsbHighSpeed: return "HighSpeed";
    case UsbSuperSpeed: return "SuperSpeed";
    default: return "NA";
  }
}

}  // namespace

bool USBView::EnumerateHostControllers() {
  // The first controller number that cannot be opened, or that gives no root hub name, ends the
  // walk with false; the controllers before it were already walked. Each controller's handle
  // closes at the end of its iteration.
  for (int number = 0; number < kHostControllerCount; ++number) {
    const ScopedHandle controller = OpenDevice("\\\\.\\HCD" + std::to_string(number));
    if (!controller) return false;
    const std::optional<std::string> rootHub = RootHubName(controller.get());
    if (!rootHub) return false;
    EnumerateHub(rootHub->c_str(), "Root Hub");
  }
  return true;
}

void USBView::EnumerateHub(const char* hubName, const char* label) {
  const std::string path = std::string("\\\\.\\") + hubName;
  LogDebugAt(kHubTag, "{}: {}", label, path);
  ScopedHandle hub;
  if (std::strlen(hubName) <= kMaxHubNameLength) hub = OpenDevice(path);
  if (!hub) {
    LogDebugAt(kHubTag, "CreateFile Fail");
    return;
  }
  USB_NODE_INFORMATION node{};
  DWORD returned = 0;
  if (!DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node, &returned,
                       nullptr)) {
    LogDebugAt(kHubTag, "nDeviceIoControl Fail");
    return;
  }
  // release() hands ownership to EnumerateHubPorts, which closes the hub when its walk ends.
  EnumerateHubPorts(hub.release(), node.u.HubInformation.HubDescriptor.bNumberOfPorts);
}

void USBView::EnumerateHubPorts(HANDLE hubHandle, int portCount) {
  const ScopedHandle hub(hubHandle);
  for (int port = 1; port <= portCount; ++port) {
    USB_NODE_CONNECTION_INFORMATION connection;
    // A failed connection query ends the walk of this hub, and its later ports are not asked.
    if (!QueryConnection(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, port, connection)) return;
    if (connection.ConnectionStatus != DeviceConnected) continue;
    if (connection.DeviceIsHub) {
      if (const std::optional<std::string> name = ExternalHubName(hub.get(), port)) {
        // During the recursion hubChain holds the ports from the root to the hub being walked.
        // Example: a hub on root port 2 pushes 2, so a match on that hub's port 3 is compared as
        // {2} plus 3 against a targetPortChain of {2, 3}.
        hubChain.push_back(port);
        EnumerateHub(name->c_str(), " - External Hub");
        hubChain.pop_back();
      }
    }
    if (connection.DeviceDescriptor.idVendor == targetVid && connection.DeviceDescriptor.idProduct == targetPid) {
      ReadPortSpeed(hub.get(), port);
    }
  }
}

void USBView::ReadPortSpeed(HANDLE hub, ULONG port) {
  USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
  v2.ConnectionIndex = port;
  v2.Length = sizeof v2;
  v2.SupportedUsbProtocols.Usb300 = 1;
  DWORD returned = 0;
  const bool v2Counts = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof v2, &v2,
                                        sizeof v2, &returned, nullptr) &&
                        returned >= sizeof v2;
  USB_NODE_CONNECTION_INFORMATION_EX connection;
  if (!QueryConnection(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, port, connection)) return;
  int speed = connection.Speed;
  // A HighSpeed answer from the older query is raised to SuperSpeed when the V2 flags say the
  // device runs at SuperSpeed or above. Other speeds stay as given.
  if (speed == UsbHighSpeed && v2Counts &&
      (v2.Flags.DeviceIsOperatingAtSuperSpeedOrHigher || v2.Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher)) {
    speed = UsbSuperSpeed;
  }
  LogTraceAt(kPortsTag, "[PORT{}]: connectionInfoEx: Speed=0x{:x}", port, speed);
  // Until the own port is found, each match overwrites the speed, so the last match wins. After
  // that, matches are only logged.
  if (ownPortFound) return;
  portSpeed = speed;
  portSpeedName = SpeedName(speed);
  // With an empty targetPortChain the size test never holds (0 against at least 1), so the own
  // port is never found and back() is never reached.
  ownPortFound = targetPortChain.size() == hubChain.size() + 1 && targetPortChain.back() == static_cast<int>(port) &&
                 std::equal(hubChain.begin(), hubChain.end(), targetPortChain.begin());
}

int USBView::GetUSBDeviceLocationPath(uint16_t vid, uint16_t pid, const std::string& symbolicLink,
                                      std::string& locationPath) {
  std::vector<USBDeviceQuery> devices = {{vid, pid, symbolicLink}};
  GetUSBDeviceLocationPaths(devices);
  locationPath = std::move(devices[0].locationPath);
  return devices[0].locationResult;
}

int USBView::GetUSBDeviceSerialNumber(uint16_t vid, uint16_t pid, std::string symbolicLink) {
  // copy() writes no terminator, so zeroing first and copying at most 63 characters keeps
  // serialBuffer zero-terminated. A failed query leaves it empty.
  std::memset(serialBuffer, 0, sizeof serialBuffer);
  std::vector<USBDeviceQuery> devices = {{vid, pid, std::move(symbolicLink)}};
  GetUSBDeviceSerialNumbers(devices);
  devices[0].serial.copy(serialBuffer, sizeof serialBuffer - 1);
  return devices[0].serialResult;
}

std::optional<std::string> WideToAnsi(const wchar_t* text) {
  // With -1 as the length, both conversions include the terminator. Example: L"HUB" needs 4 bytes,
  // so the string is sized 4 and then cut back to "HUB". Empty input gives size 1 and an empty
  // string, not none.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::string ansi(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr) == 0) return std::nullopt;
  ansi.resize(static_cast<size_t>(size) - 1);  // the terminating NUL the conversion wrote
  return ansi;
}

std::vector<int> LocationPortChain(const std::string& locationPath) {
  constexpr std::string_view kPort = "USB(";
  std::vector<int> chain;
  size_t start = 0;
  // The <= test lets the part after the last '#', or a path with no '#', be read. That last part
  // ends at size(), so start becomes size() + 1 and the loop stops.
  while (start <= locationPath.size()) {
    const size_t end = std::min(locationPath.find('#', start), locationPath.size());
    const std::string_view part = std::string_view(locationPath).substr(start, end - start);
    int port = 0;
    // Parts not shaped as USB(n), such as USBROOT(0), are skipped. Example:
    // "PCIROOT(0)#USBROOT(0)#USB(2)#USB(3)" gives {2, 3}.
    if (part.starts_with(kPort) && part.ends_with(')')) {
      const auto [last, error] = std::from_chars(part.data() + kPort.size(), part.data() + part.size() - 1, port);
      // The digits must fill the parentheses exactly: "USB()" or "USB(2a)" makes the whole chain
      // empty.
      if (error != std::errc() || last != part.data() + part.size() - 1) return {};
      chain.push_back(port);
    }
    start = end + 1;
  }
  return chain;
}
