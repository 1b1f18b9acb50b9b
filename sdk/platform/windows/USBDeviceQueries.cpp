// The serial-number and location-path queries over the present USB device nodes, for every device of a pass at once.
#include "USBDeviceQueries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include <devpkey.h>
#include <usbiodef.h>

#include "ScopedHandle.h"
#include "WideToUtf8.h"
#include "core/Logger.h"

namespace {

constexpr const char* kLocationTag = "USBView::GetUSBDeviceLocationPath";
constexpr const char* kSerialTag = "USBView::GetUSBDeviceSerialNumber";

constexpr ULONG kParentIdSize = 200;
constexpr DWORD kContainerIdSize = 520;
constexpr size_t kSerialLength = 63;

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

unsigned long HexValue(std::string_view text) { return std::strtoul(std::string(text).c_str(), nullptr, 16); }

uint32_t VidPidKey(uint16_t vid, uint16_t pid) { return uint32_t{vid} << 16 | pid; }

// One buffer serves every node of a walk.
using InstanceIdBuffer = std::array<char, kInstanceIdSize>;

// The node's instance identifier, held in `buffer`; none when it cannot be read.
std::optional<std::string_view> ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA& device, InstanceIdBuffer& buffer) {
  if (!SetupDiGetDeviceInstanceIdA(set, &device, buffer.data(), kInstanceIdSize, nullptr)) return std::nullopt;
  return std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool ReadContainerId(HDEVINFO set, SP_DEVINFO_DATA& device, std::string& containerId) {
  std::array<BYTE, kContainerIdSize> buffer{};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_BASE_CONTAINERID, nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), nullptr)) {
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(buffer.data());
  containerId.assign(text, strnlen(text, buffer.size()));
  return true;
}

void LogUnreadContainer() { LogDebugAt(kSerialTag, "Get Device Registry Property Fail"); }

// The serial query's failures of a listing and of a node's instance identifier (it passes over that node): each
// device waiting at the time logs the line.
void LogUnreadListing(size_t waiting) {
  for (size_t i = 0; i < waiting; ++i) LogErrorAt(kSerialTag, "Get class devices fail");
}
void LogUnreadNode(size_t waiting) {
  for (size_t i = 0; i < waiting; ++i) LogDebugAt(kSerialTag, "Get device instance ID fail");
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

// The serial query's tail of a node: the text after the first "\" behind "PID_", upper-cased.
std::optional<std::string> SerialTail(std::string_view id) {
  const size_t pidAt = id.find("PID_");
  const size_t slash = pidAt == std::string::npos ? pidAt : id.find('\\', pidAt);
  if (slash == std::string::npos) return std::nullopt;
  return ToUpper(std::string(id.substr(slash + 1)));
}

// The location query's tail of a node: the text after the first "\" from "PID" on, compared as it stands.
std::optional<std::string> LocationTail(std::string_view id) {
  const size_t pidAt = id.find("PID");
  const size_t slash = pidAt == std::string::npos ? pidAt : id.find('\\', pidAt);
  if (slash == std::string::npos) return std::nullopt;
  return std::string(id.substr(slash + 1));
}

// The location query's identifiers of a node: four characters 4 past "VID" and "PID". False for a node whose cut
// would run past its end, which the query passes over.
bool LocationVidPid(std::string_view id, unsigned long& vid, unsigned long& pid) {
  const size_t vidAt = id.find("VID");
  const size_t pidAt = id.find("PID");
  if (vidAt == std::string::npos || pidAt == std::string::npos || vidAt + 4 > id.size() || pidAt + 4 > id.size()) {
    return false;
  }
  vid = HexValue(id.substr(vidAt + 4, 4));
  pid = HexValue(id.substr(pidAt + 4, 4));
  return true;
}

// The devices of one query that still wait for their node, by their place in the pass, each filed under the key of
// the node that can answer it; a held device waits until the listing ends. Filed devices are kept sorted by key.
template <typename Key>
class Waiting {
 public:
  void File(Key key, size_t device) {
    const Entry entry{std::move(key), device};
    filed_.insert(std::upper_bound(filed_.begin(), filed_.end(), entry), entry);
  }
  void Hold(size_t device) { held_.push_back(device); }
  bool Empty() const { return filed_.empty() && held_.empty(); }
  size_t Count() const { return filed_.size() + held_.size(); }
  bool Waits(const Key& key) const { return std::binary_search(filed_.begin(), filed_.end(), key, KeyLess()); }
  // Offers a node to the devices filed under `key`; each one that `answered` accepts stops waiting.
  template <typename Answered>
  void Offer(const Key& key, Answered answered) {
    const auto [first, last] = std::equal_range(filed_.begin(), filed_.end(), key, KeyLess());
    filed_.erase(std::remove_if(first, last, [&](const Entry& entry) { return answered(entry.second); }), last);
  }
  // The waiting devices, in the pass's order.
  std::vector<size_t> Devices() const {
    std::vector<size_t> devices = held_;
    for (const Entry& entry : filed_) devices.push_back(entry.second);
    std::sort(devices.begin(), devices.end());
    return devices;
  }
  void Clear() {
    filed_.clear();
    held_.clear();
  }

 private:
  using Entry = std::pair<Key, size_t>;
  // Compares an entry's key with a key, either way round.
  struct KeyLess {
    bool operator()(const Entry& entry, const Key& key) const { return entry.first < key; }
    bool operator()(const Key& key, const Entry& entry) const { return key < entry.first; }
  };

  std::vector<Entry> filed_;
  std::vector<size_t> held_;
};

// Walks the nodes of `set` while a device waits, reading each node's instance identifier once: `read` gets the node
// and its identifier, `unread` is called for a node whose identifier cannot be read.
template <typename Key, typename Read, typename Unread>
void Walk(HDEVINFO set, const Waiting<Key>& waiting, Read read, Unread unread) {
  SP_DEVINFO_DATA node = DeviceInfoData();
  InstanceIdBuffer buffer;
  for (DWORD index = 0; !waiting.Empty() && SetupDiEnumDeviceInfo(set, index, &node); ++index) {
    const std::optional<std::string_view> id = ReadInstanceId(set, node, buffer);
    if (id) {
      read(node, *id);
    } else {
      unread();
    }
  }
}

// The serial-number query of every device of a pass.
class SerialNumbers {
 public:
  explicit SerialNumbers(std::vector<USBDeviceQuery>& devices) : devices_(devices), containers_(devices.size()) {}
  void Get();

 private:
  using Parents = Waiting<std::string>;  // by the upper-cased instance part of the link
  using Containers = Waiting<uint32_t>;  // by vid and pid

  // First pass, over the present USB devices; the devices that kept a container identifier for the second pass.
  Containers FromParents(Parents& waiting);
  // The parent's suffix answers the device, or else the node's container identifier is kept for the second pass;
  // false when neither can be read.
  bool AnswerFromParent(size_t device, HDEVINFO set, SP_DEVINFO_DATA& node, Containers& kept);
  // Second pass, over the USB device interfaces: the device of the same vid, pid and container.
  void FromContainers(Containers& waiting);
  void SetSerial(size_t device, std::string_view serial);

  std::vector<USBDeviceQuery>& devices_;
  std::vector<std::string> containers_;  // by device, as the first pass kept them
};

void SerialNumbers::Get() {
  Parents waiting;
  for (size_t device = 0; device < devices_.size(); ++device) {
    USBDeviceQuery& query = devices_[device];
    query.serialResult = -1;
    query.serial.clear();
    std::string instance;
    if (ParseSymbolicLinkInstance(query.symbolicLink, instance)) {
      waiting.File(std::move(instance), device);
    } else {
      LogErrorAt(kSerialTag, "Failed to parse symbolic link: {}", query.symbolicLink);
    }
  }
  if (waiting.Empty()) return;
  Containers kept = FromParents(waiting);
  if (!kept.Empty()) FromContainers(kept);
}

SerialNumbers::Containers SerialNumbers::FromParents(Parents& waiting) {
  Containers kept;
  const ScopedDeviceInfoSet set = PresentUsbDevices();
  if (!set) {
    LogUnreadListing(waiting.Count());
    return kept;
  }
  const auto visit = [&](SP_DEVINFO_DATA& node, std::string_view id) {
    const std::optional<std::string> tail = SerialTail(id);
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (!tail || !waiting.Waits(*tail) || !ParseVidPid(id, vid, pid)) return;
    waiting.Offer(*tail, [&](size_t device) {
      return devices_[device].vid == vid && devices_[device].pid == pid &&
             AnswerFromParent(device, set.get(), node, kept);
    });
  };
  Walk(set.get(), waiting, visit, [&] { LogUnreadNode(waiting.Count()); });
  for (const size_t device : waiting.Devices()) {
    LogErrorAt(kSerialTag, "Failed to resolve USB device parent for symbolic link: {}", devices_[device].symbolicLink);
  }
  return kept;
}

bool SerialNumbers::AnswerFromParent(size_t device, HDEVINFO set, SP_DEVINFO_DATA& node, Containers& kept) {
  std::string suffix;
  if (GetParentInstanceSuffix(node.DevInst, suffix)) {
    SetSerial(device, suffix);
    return true;
  }
  if (!ReadContainerId(set, node, containers_[device])) {
    LogUnreadContainer();
    return false;
  }
  kept.File(VidPidKey(devices_[device].vid, devices_[device].pid), device);
  return true;
}

void SerialNumbers::FromContainers(Containers& waiting) {
  const ScopedDeviceInfoSet set =
      ClassDevices(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (!set) {
    LogUnreadListing(waiting.Count());
    return;
  }
  const auto visit = [&](SP_DEVINFO_DATA& node, std::string_view id) {
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (!ParseVidPid(id, vid, pid) || !waiting.Waits(VidPidKey(vid, pid))) return;
    std::string container;
    const bool containerRead = ReadContainerId(set.get(), node, container);  // once for the devices of this vid and pid
    const size_t slash = id.rfind('\\');
    const std::string_view candidate = slash == std::string::npos ? std::string_view() : id.substr(slash + 1);
    waiting.Offer(VidPidKey(vid, pid), [&](size_t device) {
      if (!containerRead) LogUnreadContainer();
      if (!containerRead || container != containers_[device]) return false;
      SetSerial(device, candidate);
      return true;
    });
  };
  Walk(set.get(), waiting, visit, [&] { LogUnreadNode(waiting.Count()); });
}

void SerialNumbers::SetSerial(size_t device, std::string_view serial) {
  devices_[device].serial = serial.substr(0, kSerialLength);
  devices_[device].serialResult = 0;
}

// Ends the location query of every waiting device with -1, each logging `message`.
void FailLocations(std::vector<USBDeviceQuery>& devices, Waiting<std::string>& waiting, LogSite site,
                   const char* message) {
  for (const size_t device : waiting.Devices()) {
    LogErrorAt(site, "{}", message);
    devices[device].locationResult = -1;
  }
  waiting.Clear();
}

}  // namespace

void GetUSBDeviceSerialNumbers(std::vector<USBDeviceQuery>& devices) { SerialNumbers(devices).Get(); }

void GetUSBDeviceLocationPaths(std::vector<USBDeviceQuery>& devices) {
  Waiting<std::string> waiting;  // by the upper-cased instance part of the link
  for (size_t device = 0; device < devices.size(); ++device) {
    devices[device].locationResult = 0;
    devices[device].locationPath.clear();
    std::string instance;
    if (LinkInstancePart(devices[device].symbolicLink, instance)) {
      waiting.File(std::move(instance), device);  // an empty part may match an empty tail
    } else {
      waiting.Hold(device);  // matches no node, yet reads them all
    }
  }
  if (waiting.Empty()) return;
  const ScopedDeviceInfoSet set = PresentUsbDevices();
  if (!set) return FailLocations(devices, waiting, kLocationTag, "Get class devices fail");
  const auto visit = [&](SP_DEVINFO_DATA& node, std::string_view id) {
    const std::optional<std::string> tail = LocationTail(id);
    unsigned long vid = 0;
    unsigned long pid = 0;
    if (!tail || !waiting.Waits(*tail) || !LocationVidPid(id, vid, pid)) return;
    waiting.Offer(*tail, [&](size_t device) {
      if (vid != devices[device].vid || pid != devices[device].pid) return false;
      GetLocationPathProperty(set.get(), &node, devices[device].locationPath);
      return true;
    });
  };
  Walk(set.get(), waiting, visit,
       [&] { FailLocations(devices, waiting, kLocationTag, "Get device instance ID fail"); });
}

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
