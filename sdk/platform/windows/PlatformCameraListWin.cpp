// The device list: enumeration, records and product families.
#include "PlatformCameraListWin.h"

#include <cstdlib>
#include <span>
#include <unordered_map>

#include <mfapi.h>

#include "USBDeviceQueries.h"
#include "WideToUtf8.h"

namespace {

constexpr std::size_t kHardwareIdLength = 17;

// The text of a string attribute of an activation object; false when it has none.
bool ReadString(IMFActivate* device, REFGUID key, std::wstring& text) {
  WCHAR* value = nullptr;
  UINT32 length = 0;
  if (FAILED(device->GetAllocatedString(key, &value, &length))) return false;
  text.assign(value, length);
  CoTaskMemFree(value);
  return true;
}

// Up to 17 characters starting past the first "usb" of the link (at character 3 when there is none);
// a link too short for the start gives an empty identifier.
std::string CutHardwareId(const std::string& link) {
  const std::size_t usb = link.find("usb");
  const std::size_t start = usb == std::string::npos ? 3 : usb + 4;
  return start < link.size() ? link.substr(start, kHardwareIdLength) : std::string();
}

// strtoul in base 16 of up to four characters at `start`; 0 when the identifier does not reach there.
uint16_t ParseHexField(const std::string& hardwareId, std::size_t start) {
  if (start >= hardwareId.size()) return 0;
  const std::string field = hardwareId.substr(start, 4);
  return static_cast<uint16_t>(std::strtoul(field.c_str(), nullptr, 16));
}

// The serial number, then the location path, of every record: each query takes its listings once for all of them.
void AddUsbTopology(std::span<ZkDeviceInfo> records) {
  std::vector<USBDeviceQuery> devices;
  for (const ZkDeviceInfo& info : records) devices.emplace_back(info.vid, info.pid, info.path);
  GetUSBDeviceSerialNumbers(devices);
  GetUSBDeviceLocationPaths(devices);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].serialNumber = std::move(devices[i].serial);
    records[i].locationPath = std::move(devices[i].locationPath);
  }
}

}  // namespace

PlatformCameraListWin::PlatformCameraListWin(const ConfigMap& config) : configMap(config) {}

int PlatformCameraListWin::GetCameraDeviceList(std::vector<ZkDeviceInfo>& list) {
  list.clear();
  EnumerateDevices(list);
  return 0;
}

IMFActivate* PlatformCameraListWin::GetDevice(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  return ShareCom(devices[static_cast<std::size_t>(index)].get()).release();
}

int PlatformCameraListWin::GetProductType(const std::string& name, const ConfigMap& config) {
  static const std::unordered_map<std::string, int> families = {{"UCA", ZK_CAMERA_PRODUCT_TYPE_UCA},
                                                                {"UCB", ZK_CAMERA_PRODUCT_TYPE_UCB},
                                                                {"UCC", ZK_CAMERA_PRODUCT_TYPE_UCC},
                                                                {"RECOVERY", ZK_CAMERA_PRODUCT_TYPE_RECOVERY}};
  for (const std::string& section : config.Sections()) {
    const auto family = families.find(section);
    if (family == families.end()) continue;
    for (const std::string& product : config.Get(section, "products")) {
      if (name.find(product) != std::string::npos) return family->second;
    }
  }
  return ZK_CAMERA_PRODUCT_TYPE_GENERIC;
}

HRESULT PlatformCameraListWin::EnumerateDevices(std::vector<ZkDeviceInfo>& list) {
  devices.clear();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  MFStartup(MF_VERSION, MFSTARTUP_FULL);
  HRESULT hr = MFCreateAttributes(Out(attributes), 1);
  if (SUCCEEDED(hr))
    hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  IMFActivate** array = nullptr;
  UINT32 count = 0;
  if (SUCCEEDED(hr)) hr = MFEnumDeviceSources(attributes.get(), &array, &count);
  for (UINT32 i = 0; i < count; ++i) devices.emplace_back(array[i]);  // each takes over the array's reference
  CoTaskMemFree(array);
  if (FAILED(hr)) return hr;
  const std::size_t first = list.size();
  for (UINT32 i = 0; i < count; ++i) {
    ZkDeviceInfo info{};
    if (ReadDevice(i, info)) list.push_back(std::move(info));
  }
  AddUsbTopology(std::span(list).subspan(first));
  return hr;
}

bool PlatformCameraListWin::ReadDevice(UINT32 index, ZkDeviceInfo& info) {
  std::wstring friendlyName;
  std::wstring symbolicLink;
  IMFActivate* device = devices[index].get();
  if (device == nullptr || !ReadString(device, MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, friendlyName) ||
      !ReadString(device, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, symbolicLink)) {
    return false;
  }
  info.index = static_cast<int32_t>(index);
  info.interfaceType = ZK_CAMERA_INTERFACE_TYPE_USB;
  info.name = WideToUtf8(friendlyName);
  info.deviceName = info.name;
  info.path = WideToUtf8(symbolicLink);
  info.hardwareId = CutHardwareId(info.path);
  info.vid = ParseHexField(info.hardwareId, 4);
  info.pid = ParseHexField(info.hardwareId, 13);
  info.productType = static_cast<ZK_CAMERA_PRODUCT_TYPE>(GetProductType(info.deviceName, configMap));
  return true;
}
