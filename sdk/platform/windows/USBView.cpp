// USB topology queries: the port speed walk over hubs; location path and serial number from device nodes.
#include "USBView.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <devpkey.h>
#include <usbioctl.h>

#include "Logger.h"
#include "ScopedHandle.h"
#include "WideToUtf8.h"

namespace {

constexpr const char* kHubTag = "USBView::EnumerateHub";
constexpr const char* kPortsTag = "USBView::EnumerateHubPorts";
constexpr const char* kLocationTag = "USBView::GetUSBDeviceLocationPath";
constexpr const char* kSerialTag = "USBView::GetUSBDeviceSerialNumber";

constexpr int kHostControllerCount = 10;
constexpr size_t kMaxHubNameLength = 255;
constexpr size_t kPipeRoom = 30;  // pipe entries the connection requests leave room for
constexpr DWORD kInstanceIdSize = 260;
constexpr ULONG kParentIdSize = 200;
constexpr DWORD kContainerIdSize = 520;

ScopedHandle OpenDevice(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return ScopedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

ScopedDeviceInfoSet ClassDevices(const GUID* classGuid, PCSTR enumerator, DWORD flags) {
  HDEVINFO set = SetupDiGetClassDevsA(classGuid, enumerator, nullptr, flags);
  return ScopedDeviceInfoSet(set == INVALID_HANDLE_VALUE ? nullptr : set);
}

ScopedDeviceInfoSet PresentUsbDevices() { return ClassDevices(nullptr, "USB", DIGCF_PRESENT | DIGCF_ALLCLASSES); }

SP_DEVINFO_DATA DeviceInfoData() {
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  return device;
}

// The two-step name request: a header-sized request learns the record's full length, a second one of that
// length reads the name that follows `nameOffset`. None on failure or when the name does not convert.
template <typename Record>
std::optional<std::string> RequestName(HANDLE device, DWORD code, Record header, size_t nameOffset) {
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, &header, sizeof header, &header, sizeof header, &returned, nullptr) ||
      header.ActualLength <= sizeof header) {
    return std::nullopt;
  }
  std::vector<BYTE> record(header.ActualLength, 0);
  header.ActualLength = 0;
  std::memcpy(record.data(), &header, nameOffset);
  const auto size = static_cast<DWORD>(record.size());
  if (!DeviceIoControl(device, code, record.data(), size, record.data(), size, &returned, nullptr)) return std::nullopt;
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

unsigned long HexValue(std::string_view text) { return std::strtoul(std::string(text).c_str(), nullptr, 16); }

// One buffer serves every node of a pass.
using InstanceIdBuffer = std::array<char, kInstanceIdSize>;

// The node's instance identifier, held in `buffer`; none when it cannot be read.
std::optional<std::string_view> ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA& device, InstanceIdBuffer& buffer) {
  if (!SetupDiGetDeviceInstanceIdA(set, &device, buffer.data(), kInstanceIdSize, nullptr)) return std::nullopt;
  return std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// The serial queries pass over a node whose instance identifier cannot be read, after a debug line.
std::optional<std::string_view> ReadSerialNodeId(HDEVINFO set, SP_DEVINFO_DATA& device, InstanceIdBuffer& buffer) {
  const std::optional<std::string_view> id = ReadInstanceId(set, device, buffer);
  if (!id) LogDebug("[{}][{}] Get device instance ID fail", kSerialTag, __LINE__);
  return id;
}

bool ReadContainerId(HDEVINFO set, SP_DEVINFO_DATA& device, std::string& containerId) {
  std::array<BYTE, kContainerIdSize> buffer{};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_BASE_CONTAINERID, nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), nullptr)) {
    LogDebug("[{}][{}] Get Device Registry Property Fail", kSerialTag, __LINE__);
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(buffer.data());
  containerId.assign(text, strnlen(text, buffer.size()));
  return true;
}

// The location query's reading of a node: four characters 4 past "VID" and "PID", the tail after the first
// "\" from "PID" on. A node whose cut would run past its end is passed over. The tail runs to the end of the
// identifier, so an identifier that does not end in the instance part is passed over before any search.
bool LocationNodeMatches(std::string_view id, uint16_t vid, uint16_t pid, std::string_view instance) {
  if (!id.ends_with(instance)) return false;
  const size_t vidAt = id.find("VID");
  const size_t pidAt = id.find("PID");
  if (vidAt == std::string::npos || pidAt == std::string::npos || vidAt + 4 > id.size() || pidAt + 4 > id.size()) {
    return false;
  }
  const size_t slash = id.find('\\', pidAt);
  return slash != std::string::npos && id.substr(slash + 1) == instance && HexValue(id.substr(vidAt + 4, 4)) == vid &&
         HexValue(id.substr(pidAt + 4, 4)) == pid;
}

// Whether `text` upper-cased is `upper`.
bool UpperEquals(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
           return static_cast<char>(std::toupper(static_cast<unsigned char>(a))) == b;
         });
}

// The serial query's reading of a node: identifiers by ParseVidPid, the upper-cased tail behind "PID_". As for the
// location query, the end of the identifier is tested first, and the tail before the identifiers.
bool SerialNodeMatches(std::string_view id, uint16_t vid, uint16_t pid, std::string_view instance) {
  if (id.size() < instance.size() || !UpperEquals(id.substr(id.size() - instance.size()), instance)) return false;
  const size_t pidAt = id.find("PID_");
  const size_t slash = pidAt == std::string::npos ? pidAt : id.find('\\', pidAt);
  if (slash == std::string::npos || !UpperEquals(id.substr(slash + 1), instance)) return false;
  uint16_t nodeVid = 0;
  uint16_t nodePid = 0;
  return ParseVidPid(id, nodeVid, nodePid) && nodeVid == vid && nodePid == pid;
}

// The upper-cased text between the link's second and third "#", possibly empty; false with fewer "#".
bool LinkInstancePart(const std::string& link, std::string& instance) {
  const size_t first = link.find('#');
  const size_t second = first == std::string::npos ? first : link.find('#', first + 1);
  const size_t third = second == std::string::npos ? second : link.find('#', second + 1);
  if (third == std::string::npos) return false;
  instance = ToUpper(link.substr(second + 1, third - second - 1));
  return true;
}

}  // namespace

bool USBView::EnumerateHostControllers() {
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
  LogDebug("[{}][{}] {}: {}", kHubTag, __LINE__, label, path);
  ScopedHandle hub;
  if (std::strlen(hubName) <= kMaxHubNameLength) hub = OpenDevice(path);
  if (!hub) {
    LogDebug("[{}][{}] CreateFile Fail", kHubTag, __LINE__);
    return;
  }
  USB_NODE_INFORMATION node{};
  DWORD returned = 0;
  if (!DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node, &returned,
                       nullptr)) {
    LogDebug("[{}][{}] nDeviceIoControl Fail", kHubTag, __LINE__);
    return;
  }
  EnumerateHubPorts(hub.release(), node.u.HubInformation.HubDescriptor.bNumberOfPorts);
}

void USBView::EnumerateHubPorts(HANDLE hubHandle, int portCount) {
  const ScopedHandle hub(hubHandle);
  for (int port = 1; port <= portCount; ++port) {
    USB_NODE_CONNECTION_INFORMATION connection;
    if (!QueryConnection(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, port, connection)) return;
    if (connection.ConnectionStatus != DeviceConnected) continue;
    if (connection.DeviceIsHub) {
      if (const std::optional<std::string> name = ExternalHubName(hub.get(), port)) {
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
  if (speed == UsbHighSpeed && v2Counts &&
      (v2.Flags.DeviceIsOperatingAtSuperSpeedOrHigher || v2.Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher)) {
    speed = UsbSuperSpeed;
  }
  LogTrace("[{}][{}] [PORT{}]: connectionInfoEx: Speed=0x{:x}", kPortsTag, __LINE__, port, speed);
  if (ownPortFound) return;
  portSpeed = speed;
  portSpeedName = SpeedName(speed);
  ownPortFound = targetPortChain.size() == hubChain.size() + 1 && targetPortChain.back() == static_cast<int>(port) &&
                 std::equal(hubChain.begin(), hubChain.end(), targetPortChain.begin());
}

int USBView::GetUSBDeviceLocationPath(uint16_t vid, uint16_t pid, const std::string& symbolicLink,
                                      std::string& locationPath) {
  locationPath.clear();
  const ScopedDeviceInfoSet set = PresentUsbDevices();
  if (!set) {
    LogError("[{}][{}] Get class devices fail", kLocationTag, __LINE__);
    return -1;
  }
  std::string instance;
  const bool linkParsed = LinkInstancePart(symbolicLink, instance);  // an empty part may match an empty tail
  SP_DEVINFO_DATA device = DeviceInfoData();
  InstanceIdBuffer buffer;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    const std::optional<std::string_view> id = ReadInstanceId(set.get(), device, buffer);
    if (!id) {
      LogError("[{}][{}] Get device instance ID fail", kLocationTag, __LINE__);
      return -1;
    }
    if (linkParsed && LocationNodeMatches(*id, vid, pid, instance)) {
      GetLocationPathProperty(set.get(), &device, locationPath);
      return 0;
    }
  }
  return 0;
}

int USBView::GetUSBDeviceSerialNumber(uint16_t vid, uint16_t pid, std::string symbolicLink) {
  std::memset(serialBuffer, 0, sizeof serialBuffer);
  std::string instance;
  if (!ParseSymbolicLinkInstance(symbolicLink, instance)) {
    LogError("[{}][{}] Failed to parse symbolic link: {}", kSerialTag, __LINE__, symbolicLink);
    return -1;
  }
  std::optional<std::string> containerId;
  switch (SerialFromParent(vid, pid, instance, containerId)) {
    case Pass::kFound: return 0;
    case Pass::kFailed: return -1;
    case Pass::kNotFound: break;
  }
  if (!containerId) {
    LogError("[{}][{}] Failed to resolve USB device parent for symbolic link: {}", kSerialTag, __LINE__, symbolicLink);
    return -1;
  }
  return SerialFromContainer(vid, pid, *containerId);
}

USBView::Pass USBView::SerialFromParent(uint16_t vid, uint16_t pid, const std::string& instance,
                                        std::optional<std::string>& containerId) {
  const ScopedDeviceInfoSet set = PresentUsbDevices();
  if (!set) {
    LogError("[{}][{}] Get class devices fail", kSerialTag, __LINE__);
    return Pass::kFailed;
  }
  SP_DEVINFO_DATA device = DeviceInfoData();
  InstanceIdBuffer buffer;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    const std::optional<std::string_view> id = ReadSerialNodeId(set.get(), device, buffer);
    if (!id || !SerialNodeMatches(*id, vid, pid, instance)) continue;
    std::string suffix;
    if (GetParentInstanceSuffix(device.DevInst, suffix)) {
      SetSerial(suffix);
      return Pass::kFound;
    }
    std::string container;
    if (ReadContainerId(set.get(), device, container)) {
      containerId = container;
      return Pass::kNotFound;
    }
  }
  return Pass::kNotFound;
}

int USBView::SerialFromContainer(uint16_t vid, uint16_t pid, const std::string& containerId) {
  const ScopedDeviceInfoSet set =
      ClassDevices(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (!set) {
    LogError("[{}][{}] Get class devices fail", kSerialTag, __LINE__);
    return -1;
  }
  SP_DEVINFO_DATA device = DeviceInfoData();
  InstanceIdBuffer buffer;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    const std::optional<std::string_view> id = ReadSerialNodeId(set.get(), device, buffer);
    uint16_t nodeVid = 0;
    uint16_t nodePid = 0;
    if (!id || !ParseVidPid(*id, nodeVid, nodePid) || nodeVid != vid || nodePid != pid) continue;
    std::string container;
    if (ReadContainerId(set.get(), device, container) && container == containerId) {
      const size_t slash = id->rfind('\\');
      SetSerial(slash == std::string::npos ? std::string_view() : id->substr(slash + 1));
      return 0;
    }
  }
  return -1;
}

void USBView::SetSerial(std::string_view serial) { serial.copy(serialBuffer, sizeof serialBuffer - 1); }

bool ParseSymbolicLinkInstance(const std::string& link, std::string& instance) {
  return LinkInstancePart(link, instance) && !instance.empty();
}

bool ParseVidPid(std::string_view instanceId, uint16_t& vid, uint16_t& pid) {
  const size_t vidAt = instanceId.find("VID_");
  const size_t pidAt = instanceId.find("PID_");
  if (vidAt == std::string::npos || pidAt == std::string::npos || vidAt + 8 > instanceId.size() ||
      pidAt + 8 > instanceId.size()) {
    return false;
  }
  vid = static_cast<uint16_t>(HexValue(instanceId.substr(vidAt + 4, 4)));
  pid = static_cast<uint16_t>(HexValue(instanceId.substr(pidAt + 4, 4)));
  return true;
}

bool GetParentInstanceSuffix(DEVINST device, std::string& suffix) {
  DEVINST parent = 0;
  char id[kParentIdSize] = {};
  if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS ||
      CM_Get_Device_IDA(parent, id, kParentIdSize, 0) != CR_SUCCESS) {
    return false;
  }
  const std::string text = id;
  const size_t slash = text.rfind('\\');
  suffix = slash == std::string::npos ? "" : text.substr(slash + 1);
  return !suffix.empty();
}

bool GetLocationPathProperty(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& path) {
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (!SetupDiGetDevicePropertyW(set, device, &DEVPKEY_Device_LocationPaths, &type, nullptr, 0, &size, 0) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  if (size == 0 || type != DEVPROP_TYPE_STRING_LIST) return false;
  std::vector<WCHAR> list(size / sizeof(WCHAR) + 1, L'\0');  // one more, so the first string always ends
  if (!SetupDiGetDevicePropertyW(set, device, &DEVPKEY_Device_LocationPaths, &type,
                                 reinterpret_cast<PBYTE>(list.data()), size, &size, 0)) {
    return false;
  }
  const std::wstring first = list.data();
  if (first.empty()) return false;
  path = WideToUtf8(first);
  return true;
}

std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::optional<std::string> WideToAnsi(const wchar_t* text) {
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
  while (start <= locationPath.size()) {
    const size_t end = std::min(locationPath.find('#', start), locationPath.size());
    const std::string_view part = std::string_view(locationPath).substr(start, end - start);
    int port = 0;
    if (part.starts_with(kPort) && part.ends_with(')')) {
      const auto [last, error] = std::from_chars(part.data() + kPort.size(), part.data() + part.size() - 1, port);
      if (error != std::errc() || last != part.data() + part.size() - 1) return {};
      chain.push_back(port);
    }
    start = end + 1;
  }
  return chain;
}
