// Device information sets over the device world: the USB device nodes and the device interface classes.
#include <algorithm>

#include <winsim/World.h>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <devpkey.h>
#include <setupapi.h>
#include <usbiodef.h>

#include "DeviceInterfaces.h"
#include "DeviceNode.h"
#include "HandleTable.h"
#include "HostFaultTable.h"
#include "PlatformCallCounter.h"
#include "UsbTree.h"

// The interface class a DIGCF_DEVICEINTERFACE listing uses when the call names no class.
const GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
// The only key that SetupDiGetDevicePropertyW answers; its value is a string list holding the
// node's location path.
const DEVPROPKEY DEVPKEY_Device_LocationPaths = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 37};

namespace winsim {

namespace {

constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA: the node has no such property
constexpr DWORD kRegSz = 1;              // REG_SZ

// One listing of the topology as it was when it was made: device nodes, and for an interface class its interfaces
// (one per node, in the same order). The caller serialises its use.
class DeviceInfoSet final : public HandleObject {
 public:
  // A listing of device nodes only. Its interface list stays empty, so SetupDiEnumDeviceInterfaces
  // finds no members in it and SetupDiGetDeviceInterfaceDetailW rejects every record.
  DeviceInfoSet(std::shared_ptr<const UsbTree> tree, std::shared_ptr<const std::vector<const DeviceNode*>> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {}
  // The nodes are derived from the interfaces in the same order, so node i is the device of
  // interface i; a device with two interfaces of the class appears twice.
  DeviceInfoSet(std::shared_ptr<const UsbTree> tree, const GUID& interfaceClass)
      : tree_(std::move(tree)), interfaceClass_(interfaceClass) {
    auto nodes = std::make_shared<std::vector<const DeviceNode*>>();
    interfaces_ = DeviceInterfacesOf(*tree_, interfaceClass);
    for (const DeviceInterface& entry : interfaces_) nodes->push_back(entry.node);
    nodes_ = std::move(nodes);
  }
  const std::vector<const DeviceNode*>& Nodes() const { return *nodes_; }
  const std::vector<DeviceInterface>& Interfaces() const { return interfaces_; }
  const GUID& InterfaceClass() const { return interfaceClass_; }

 private:
  std::shared_ptr<const UsbTree> tree_;  // keeps the nodes alive
  // Either a fresh vector or an aliasing pointer into the tree's own per-enumerator list; shared
  // so that neither is copied.
  std::shared_ptr<const std::vector<const DeviceNode*>> nodes_;
  GUID interfaceClass_{};
  std::vector<DeviceInterface> interfaces_;
};

// Instance identifiers and enumerator names are ASCII; they compare without case.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The enumerator must be followed by a backslash, so "USB" matches "usb\X" but neither "USBHUB\X"
// nor a bare "USB". Cases are compared without regard to case.
bool StartsWithEnumerator(const std::string& instanceId, std::string_view enumerator) {
  return instanceId.size() > enumerator.size() && instanceId[enumerator.size()] == '\\' &&
         std::equal(enumerator.begin(), enumerator.end(), instanceId.begin(),
                    [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
}

std::shared_ptr<DeviceInfoSet> Listing(const GUID* classGuid, PCSTR enumerator, DWORD flags) {
  // The set lists the topology as it is at this call; later changes to the world do not alter it.
  std::shared_ptr<const UsbTree> tree = World::Get().Topology();
  const std::string_view wanted = enumerator == nullptr ? std::string_view() : enumerator;
  const bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
  const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
  // Fast path for a bare enumerator name (no backslash) when every class is wanted. The tree's
  // prebuilt list is shared through an aliasing pointer that also keeps the tree alive.
  if (!interfaces && allClasses && enumerator != nullptr && wanted.find('\\') == std::string_view::npos) {
    // The listing the tree keeps for an enumerator: nothing to copy.
    std::shared_ptr<const std::vector<const DeviceNode*>> nodes(tree, &tree->NodesOfEnumerator(wanted));
    return std::make_shared<DeviceInfoSet>(std::move(tree), std::move(nodes));
  }
  // An interface listing ignores the enumerator, and a null class defaults to USB device
  // interfaces.
  if (interfaces) {
    return std::make_shared<DeviceInfoSet>(std::move(tree),
                                           classGuid == nullptr ? GUID_DEVINTERFACE_USB_DEVICE : *classGuid);
  }
  auto nodes = std::make_shared<std::vector<const DeviceNode*>>();
  for (const DeviceNode& node : tree->DeviceNodes()) {
    // ClassDevs refuses a null class without DIGCF_ALLCLASSES, so the short-circuit on allClasses
    // keeps a null classGuid from being read.
    const bool listed = (allClasses || node.classGuid == *classGuid) &&
                        (enumerator == nullptr || StartsWithEnumerator(node.instanceId, wanted));
    if (listed) nodes->push_back(&node);
  }
  return std::make_shared<DeviceInfoSet>(std::move(tree), std::move(nodes));
}

// Both forms of SetupDiGetClassDevs, the enumerator in ASCII.
HDEVINFO ClassDevs(const GUID* classGuid, PCSTR enumerator, DWORD flags) {
  // A failure the test has set for this host call fails it before any argument is checked.
  if (HostCallFails(HostCall::kSetupDiGetClassDevs)) return INVALID_HANDLE_VALUE;
  // This also refuses an interface listing with a null class unless DIGCF_ALLCLASSES is set, so
  // Listing's default class applies only then.
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The handle table holds the set until SetupDiDestroyDeviceInfoList removes it.
  return HandleTable::Get().Add(Listing(classGuid, enumerator, flags));
}

std::shared_ptr<const DeviceInfoSet> SetOf(HDEVINFO set) {
  // An unknown handle yields null and ERROR_INVALID_HANDLE. The returned shared_ptr keeps the set
  // alive even if it is destroyed meanwhile.
  std::shared_ptr<const DeviceInfoSet> devices = HandleTable::Get().Find<const DeviceInfoSet>(set);
  if (!devices) SetLastError(ERROR_INVALID_HANDLE);
  return devices;
}

bool ValidData(const SP_DEVINFO_DATA* data) {
  // Only an exact cbSize is accepted; a null record fails the same way.
  if (data != nullptr && data->cbSize == sizeof(SP_DEVINFO_DATA)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// A node of a device information set, with the set kept alive while the node is in use.
struct SetNode {
  std::shared_ptr<const DeviceInfoSet> set;
  const DeviceNode* node = nullptr;

  explicit operator bool() const { return node != nullptr; }
  const DeviceNode* operator->() const { return node; }
};

// The node `data` names in `set`; none, with the last error set, when there is none.
SetNode NodeOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  std::shared_ptr<const DeviceInfoSet> devices = SetOf(set);
  if (!devices || !ValidData(data)) return {};
  const std::vector<const DeviceNode*>& nodes = devices->Nodes();
  // The set's own place of the node, as its enumeration left it; a record filled in by the caller is searched.
  const std::size_t place = data->Reserved;
  if (place >= 1 && place <= nodes.size() && nodes[place - 1]->devInst == data->DevInst) {
    return {std::move(devices), nodes[place - 1]};
  }
  const auto found =
      std::find_if(nodes.begin(), nodes.end(), [&](const DeviceNode* n) { return n->devInst == data->DevInst; });
  if (found != nodes.end()) return {std::move(devices), *found};
  SetLastError(ERROR_INVALID_PARAMETER);
  return {};
}

// Copies `size` bytes when the buffer holds them; reports the size needed either way.
BOOL CopyOut(const void* value, DWORD size, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  // The size is reported before the buffer check, so a call with a null buffer learns the size it
  // needs.
  if (requiredSize != nullptr) *requiredSize = size;
  // An 11-character id with its terminator needs 12 bytes: a 12-byte buffer succeeds, while an
  // 11-byte one fails with ERROR_INSUFFICIENT_BUFFER and *requiredSize set to 12.
  if (buffer == nullptr || bufferSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // No terminator is added here; callers include it in `size`.
  std::memcpy(buffer, value, size);
  return TRUE;
}

// The interface `data` names in `set`; null, with the last error set, when there is none.
const DeviceInterface* InterfaceOf(const DeviceInfoSet& set, const SP_DEVICE_INTERFACE_DATA* data) {
  if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Reserved holds 1 + the interface's index in the set, as SetupDiEnumDeviceInterfaces writes it;
  // 0 or a value past the end fails.
  if (data->Reserved < 1 || data->Reserved > set.Interfaces().size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.Interfaces()[data->Reserved - 1];
}

// A string list: each string with its terminator, then one more terminator.
std::wstring StringList(const std::wstring& first) { return first + L'\0' + L'\0'; }

}  // namespace

}  // namespace winsim

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
  WINSIM_COUNT_CALL();
  return winsim::ClassDevs(classGuid, enumerator, flags);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfoData) {
  WINSIM_COUNT_CALL();
  const std::shared_ptr<const winsim::DeviceInfoSet> devices = winsim::SetOf(set);
  if (!devices || !winsim::ValidData(deviceInfoData)) return FALSE;
  const auto& nodes = devices->Nodes();
  // An index past the end gives ERROR_NO_MORE_ITEMS, which ends a caller's loop from index 0
  // upward.
  if (index >= nodes.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  deviceInfoData->ClassGuid = nodes[index]->classGuid;
  deviceInfoData->DevInst = nodes[index]->devInst;
  // Stores 1 + index so that NodeOf can go straight to the node; 0 is left for records not filled
  // in by this function.
  deviceInfoData->Reserved = index + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, PSTR instanceId, DWORD instanceIdSize,
                                 PDWORD requiredSize) {
  WINSIM_COUNT_CALL();
  // A failure the test has set for this host call fails it before the node is looked up.
  if (winsim::HostCallFails(winsim::HostCall::kSetupDiGetDeviceInstanceId)) return FALSE;
  const auto node = winsim::NodeOf(set, deviceInfoData);
  if (!node) return FALSE;
  // The size counts the terminator: an id of 5 characters needs 6 bytes.
  return winsim::CopyOut(node->instanceId.c_str(), static_cast<DWORD>(node->instanceId.size() + 1),
                         reinterpret_cast<PBYTE>(instanceId), instanceIdSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize) {
  WINSIM_COUNT_CALL();
  const auto node = winsim::NodeOf(set, deviceInfoData);
  if (!node) return FALSE;
  // Only the base container id is answered, and only for nodes that have one; every other request
  // gets ERROR_INVALID_DATA.
  if (property != SPDRP_BASE_CONTAINERID || node->containerId.empty()) {
    SetLastError(winsim::kErrorInvalidData);
    return FALSE;
  }
  // The type is written even when the buffer then turns out to be too small.
  if (propertyRegDataType != nullptr) *propertyRegDataType = winsim::kRegSz;
  return winsim::CopyOut(node->containerId.c_str(), static_cast<DWORD>(node->containerId.size() + 1), propertyBuffer,
                         propertyBufferSize, requiredSize);
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const DEVPROPKEY* propertyKey,
                               DEVPROPTYPE* propertyType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                               PDWORD requiredSize, DWORD) {
  WINSIM_COUNT_CALL();
  const auto node = winsim::NodeOf(set, deviceInfoData);
  if (!node) return FALSE;
  // Tested after the node, so a bad handle or record reports its error before a null key or type
  // pointer is noticed.
  if (propertyKey == nullptr || propertyType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the location-paths key is answered, and only for nodes that have a path; everything else
  // gives ERROR_NOT_FOUND.
  if (!IsEqualDevPropKey(*propertyKey, DEVPKEY_Device_LocationPaths) || !node->locationPath) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  *propertyType = node->locationPathType;
  // A one-entry list: the path, its terminator and the closing terminator. A 10-character path
  // gives 12 WCHARs, which is 24 bytes.
  const std::wstring list = winsim::StringList(*node->locationPath);
  return winsim::CopyOut(list.data(), static_cast<DWORD>(list.size() * sizeof(WCHAR)), propertyBuffer,
                         propertyBufferSize, requiredSize);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  WINSIM_COUNT_CALL();
  // Removes only the handle; a set still held by a SetNode or by a pointer from SetOf lives on
  // until those are released.
  if (winsim::HandleTable::Get().Remove<winsim::DeviceInfoSet>(set)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
  WINSIM_COUNT_CALL();
  if (enumerator == nullptr) return winsim::ClassDevs(classGuid, nullptr, flags);
  std::string narrow;
  // Each UTF-16 unit below 0x80 narrows to the same char, and any other becomes '?', because
  // instance ids and enumerator names are ASCII.
  for (const WCHAR* c = enumerator; *c != L'\0'; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  return winsim::ClassDevs(classGuid, narrow.c_str(), flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  WINSIM_COUNT_CALL();
  const std::shared_ptr<const winsim::DeviceInfoSet> devices = winsim::SetOf(set);
  if (!devices) return FALSE;
  // An interface class is required even though the set already has one of its own.
  if (interfaceClassGuid == nullptr || deviceInterfaceData == nullptr ||
      deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The members of the set's own class, or of the one device the caller names.
  std::vector<std::size_t> members;
  // Collects the set's interfaces that match both the requested class and the named device. A
  // class other than the set's gives no members at all, and therefore ERROR_NO_MORE_ITEMS.
  for (std::size_t i = 0; i < devices->Interfaces().size(); ++i) {
    const bool ofDevice =
        deviceInfoData == nullptr || devices->Interfaces()[i].node->devInst == deviceInfoData->DevInst;
    // Suppose device D owns interfaces 1 and 2 of a three-interface set. Naming D with memberIndex
    // 1 picks interface 2 and writes Reserved 3.
    if (*interfaceClassGuid == devices->InterfaceClass() && ofDevice) members.push_back(i);
  }
  if (memberIndex >= members.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  deviceInterfaceData->InterfaceClassGuid = devices->InterfaceClass();
  // Every listed interface is reported as active.
  deviceInterfaceData->Flags = SPINT_ACTIVE;
  deviceInterfaceData->Reserved = members[memberIndex] + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
  WINSIM_COUNT_CALL();
  const std::shared_ptr<const winsim::DeviceInfoSet> devices = winsim::SetOf(set);
  if (!devices) return FALSE;
  const winsim::DeviceInterface* entry = winsim::InterfaceOf(*devices, deviceInterfaceData);
  if (entry == nullptr) return FALSE;
  // A null detail with size 0 is the size query. A null detail with a nonzero size, or a wrong
  // cbSize, is a buffer error reported before any size.
  if ((detail == nullptr && detailSize != 0) ||
      (detail != nullptr && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // The size is the offset of DevicePath plus the path and its terminator in WCHARs: a
  // 20-character path needs that offset plus 42 bytes.
  const DWORD size = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                        (entry->path.size() + 1) * sizeof(WCHAR));
  if (requiredSize != nullptr) *requiredSize = size;
  if (detail == nullptr || detailSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The buffer check above guarantees room for the path and its terminator.
  std::copy(entry->path.begin(), entry->path.end(), detail->DevicePath);
  detail->DevicePath[entry->path.size()] = L'\0';
  // The device record is checked only after the path is copied, so a bad cbSize fails the call
  // with the path already written.
  if (deviceInfoData != nullptr) {
    if (!winsim::ValidData(deviceInfoData)) return FALSE;
    deviceInfoData->ClassGuid = entry->node->classGuid;
    deviceInfoData->DevInst = entry->node->devInst;
    // Reserved 0 gives the record no place in this set, so NodeOf finds its node by DevInst.
    deviceInfoData->Reserved = 0;
  }
  return TRUE;
}
