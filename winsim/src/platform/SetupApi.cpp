// Device information sets over the device world: the USB device nodes and the USB device interface class.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <devpkey.h>
#include <setupapi.h>
#include <usbiodef.h>

#include "DevNodeTable.h"
#include "UsbTree.h"

const GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const DEVPROPKEY DEVPKEY_Device_LocationPaths = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 37};

namespace winsim {

namespace {

constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA: the node has no such property
constexpr DWORD kRegSz = 1;              // REG_SZ
const GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID kImageClass = {0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
constexpr const char* kHubContainerId = "{00000000-0000-0000-ffff-ffffffffffff}";

struct DeviceNode {
  DeviceNode(std::string id, std::string parent, const GUID& deviceClass, std::string container)
      : instanceId(std::move(id)),
        parentId(std::move(parent)),
        classGuid(deviceClass),
        containerId(std::move(container)) {}

  std::string instanceId;
  std::string parentId;
  GUID classGuid;
  std::string containerId;  // empty: not readable
  std::optional<std::wstring> locationPath;
  DEVPROPTYPE locationPathType = DEVPROP_TYPE_STRING_LIST;
  DEVINST devInst = 0;
};

// One listing, fixed when it is made; the caller serialises its use.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(std::vector<DeviceNode> nodes) : nodes_(std::move(nodes)) {
    for (DeviceNode& node : nodes_) node.devInst = DevNodeTable::Get().Register(node.instanceId, node.parentId);
  }
  const std::vector<DeviceNode>& Nodes() const { return nodes_; }

 private:
  std::vector<DeviceNode> nodes_;
};

std::string ContainerOf(const SimCamera& camera) { return camera.hasContainerId ? ContainerIdOf(camera) : ""; }

std::string HubIdOf(const UsbTree& tree, const SimCamera& camera) {
  const SimHub* hub = tree.HubOf(camera);
  return hub == nullptr ? "" : hub->instanceId;
}

// Hubs in tree order, then for each camera its device node and its video interface node.
std::vector<DeviceNode> DeviceNodes(const UsbTree& tree) {
  std::vector<DeviceNode> nodes;
  for (const SimHub* hub : tree.Hubs()) nodes.emplace_back(hub->instanceId, hub->parentId, kUsbClass, kHubContainerId);
  for (const SimCamera& camera : tree.Cameras()) {
    const std::string parent = ParentInstanceIdOf(camera);
    nodes.emplace_back(parent, HubIdOf(tree, camera), kUsbClass, ContainerOf(camera));
    DeviceNode& videoInterface =
        nodes.emplace_back(InterfaceInstanceIdOf(camera), parent, kImageClass, ContainerOf(camera));
    videoInterface.locationPath = camera.locationPath;
    videoInterface.locationPathType = camera.locationPathType;
  }
  return nodes;
}

std::vector<DeviceNode> UsbDeviceInterfaceNodes(const UsbTree& tree) {
  std::vector<DeviceNode> nodes;
  for (const SimCamera& camera : tree.Cameras()) {
    const std::string id = DeviceInterfaceInstanceIdOf(camera);
    if (!id.empty()) nodes.emplace_back(id, HubIdOf(tree, camera), kUsbClass, ContainerOf(camera));
  }
  return nodes;
}

bool StartsWithEnumerator(const std::string& instanceId, const std::string& enumerator) {
  return instanceId.size() > enumerator.size() && instanceId[enumerator.size()] == '\\' &&
         std::equal(enumerator.begin(), enumerator.end(), instanceId.begin(),
                    [](unsigned char a, unsigned char b) { return std::toupper(a) == std::toupper(b); });
}

std::vector<DeviceNode> Listing(const GUID* classGuid, PCSTR enumerator, DWORD flags) {
  const std::shared_ptr<const UsbTree> tree = World::Get().Topology();
  if ((flags & DIGCF_DEVICEINTERFACE) != 0) {
    const bool usbDevices = classGuid == nullptr || *classGuid == GUID_DEVINTERFACE_USB_DEVICE;
    return usbDevices ? UsbDeviceInterfaceNodes(*tree) : std::vector<DeviceNode>();
  }
  std::vector<DeviceNode> nodes = DeviceNodes(*tree);
  std::erase_if(nodes, [&](const DeviceNode& node) {
    return ((flags & DIGCF_ALLCLASSES) == 0 && node.classGuid != *classGuid) ||
           (enumerator != nullptr && !StartsWithEnumerator(node.instanceId, enumerator));
  });
  return nodes;
}

DeviceInfoSet* SetOf(HDEVINFO set) {
  if (set != nullptr && set != INVALID_HANDLE_VALUE) return static_cast<DeviceInfoSet*>(set);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool ValidData(const SP_DEVINFO_DATA* data) {
  if (data != nullptr && data->cbSize == sizeof(SP_DEVINFO_DATA)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// The node `data` names in `set`; null with the last error set when there is none.
const DeviceNode* NodeOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  const DeviceInfoSet* devices = SetOf(set);
  if (devices == nullptr || !ValidData(data)) return nullptr;
  const std::vector<DeviceNode>& nodes = devices->Nodes();
  const auto found =
      std::find_if(nodes.begin(), nodes.end(), [&](const DeviceNode& n) { return n.devInst == data->DevInst; });
  if (found != nodes.end()) return &*found;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Copies `size` bytes when the buffer holds them; reports the size needed either way.
BOOL CopyOut(const void* value, DWORD size, PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  if (requiredSize != nullptr) *requiredSize = size;
  if (buffer == nullptr || bufferSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, value, size);
  return TRUE;
}

// A string list: each string with its terminator, then one more terminator.
std::wstring StringList(const std::wstring& first) { return first + L'\0' + L'\0'; }

}  // namespace

}  // namespace winsim

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return new winsim::DeviceInfoSet(winsim::Listing(classGuid, enumerator, flags));
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfoData) {
  const winsim::DeviceInfoSet* devices = winsim::SetOf(set);
  if (devices == nullptr || !winsim::ValidData(deviceInfoData)) return FALSE;
  const auto& nodes = devices->Nodes();
  if (index >= nodes.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  deviceInfoData->ClassGuid = nodes[index].classGuid;
  deviceInfoData->DevInst = nodes[index].devInst;
  deviceInfoData->Reserved = 0;
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, PSTR instanceId, DWORD instanceIdSize,
                                 PDWORD requiredSize) {
  const winsim::DeviceNode* node = winsim::NodeOf(set, deviceInfoData);
  if (node == nullptr) return FALSE;
  return winsim::CopyOut(node->instanceId.c_str(), static_cast<DWORD>(node->instanceId.size() + 1),
                         reinterpret_cast<PBYTE>(instanceId), instanceIdSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize) {
  const winsim::DeviceNode* node = winsim::NodeOf(set, deviceInfoData);
  if (node == nullptr) return FALSE;
  if (property != SPDRP_BASE_CONTAINERID || node->containerId.empty()) {
    SetLastError(winsim::kErrorInvalidData);
    return FALSE;
  }
  if (propertyRegDataType != nullptr) *propertyRegDataType = winsim::kRegSz;
  return winsim::CopyOut(node->containerId.c_str(), static_cast<DWORD>(node->containerId.size() + 1), propertyBuffer,
                         propertyBufferSize, requiredSize);
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const DEVPROPKEY* propertyKey,
                               DEVPROPTYPE* propertyType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                               PDWORD requiredSize, DWORD) {
  const winsim::DeviceNode* node = winsim::NodeOf(set, deviceInfoData);
  if (node == nullptr) return FALSE;
  if (propertyKey == nullptr || propertyType == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsEqualDevPropKey(*propertyKey, DEVPKEY_Device_LocationPaths) || !node->locationPath) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  *propertyType = node->locationPathType;
  const std::wstring list = winsim::StringList(*node->locationPath);
  return winsim::CopyOut(list.data(), static_cast<DWORD>(list.size() * sizeof(WCHAR)), propertyBuffer,
                         propertyBufferSize, requiredSize);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  winsim::DeviceInfoSet* devices = winsim::SetOf(set);
  delete devices;
  return devices != nullptr;
}
