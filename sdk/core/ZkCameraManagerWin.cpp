// Discovery and camera creation over the platform's device list.
#include "ZkCameraManagerWin.h"

#include <algorithm>
#include <cctype>

#include "ConfigFile.h"
#include "Logger.h"
#include "ZkGenericCamera.h"
#include "ZkUCACamera.h"
#include "ZkUCBCamera.h"

namespace {

// Length of the serial tail in a display name, and also the shortest serial that gets one: serial
// "AB12CD34" gives the tail "2CD34".
constexpr std::size_t kSerialSuffixLength = 5;
// Product ids that never get the serial suffix in DisplayName.
constexpr uint16_t kFX20BridgePid = 0x00E1;
constexpr uint16_t kFX20CameraPid = 0x9708;

bool IsAlphanumeric(const std::string& text) {
  // Each char goes through unsigned char because isalnum needs a value representable as unsigned
  // char; an empty string passes, but DisplayName's length test rules that case out.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::shared_ptr<ZkCamera> CreateCamera(const ZkDeviceInfo& info) {
  // UCB, UCC and recovery devices share the UCB class; GENERIC and any unlisted product type get
  // the generic camera.
  switch (info.productType) {
    case ZK_CAMERA_PRODUCT_TYPE_UCA: return std::make_shared<ZkUCACamera>(info);
    case ZK_CAMERA_PRODUCT_TYPE_UCB:
    case ZK_CAMERA_PRODUCT_TYPE_UCC:
    case ZK_CAMERA_PRODUCT_TYPE_RECOVERY: return std::make_shared<ZkUCBCamera>(info);
    default: return std::make_shared<ZkGenericCamera>(info);
  }
}

}  // namespace

std::string DisplayName(const ZkDeviceInfo& info) {
  const std::string& serial = info.serialNumber;
  // Example: deviceName "Cam", a non-generic product type, a pid that is neither bridge id and
  // serial "AB12CD34" give "Cam-2CD34"; serial "AB-12345" fails the letters-and-digits test and
  // gives "Cam".
  const bool suffixed = info.productType != ZK_CAMERA_PRODUCT_TYPE_GENERIC && serial.size() >= kSerialSuffixLength &&
                        IsAlphanumeric(serial) && info.pid != kFX20BridgePid && info.pid != kFX20CameraPid;
  return suffixed ? info.deviceName + "-" + serial.substr(serial.size() - kSerialSuffixLength) : info.deviceName;
}

ZkCameraManagerWin::ZkCameraManagerWin() {
  // Without a config file, config stays as constructed, and the camera list is still built from
  // it.
  const std::string path = FindConfigFile(GetConfigFileCandidates("ZkConfig"));
  if (!path.empty()) LoadConfigFile(path, config);
  // Built after the file is loaded, so the list is constructed from the loaded config.
  cameraList = std::make_shared<PlatformCameraListWin>(config);
}

void ZkCameraManagerWin::Enumerate() {
  // Cleared first so the list holds only this enumeration's entries; each discovery and each
  // camera creation re-enumerates.
  deviceList.clear();
  cameraList->GetCameraDeviceList(deviceList);
}

std::vector<std::string> ZkCameraManagerWin::DiscoverCameraDevices() {
  Enumerate();
  std::vector<std::string> names;
  // Names follow deviceList order, which is the position InitialCameraDevice takes, as long as the
  // devices do not change between the calls.
  for (const ZkDeviceInfo& info : deviceList) names.push_back(DisplayName(info));
  return names;
}

std::vector<std::pair<std::string, std::string>> ZkCameraManagerWin::DiscoverCameraDevicesWithLocation() {
  Enumerate();
  std::vector<std::pair<std::string, std::string>> devices;
  for (const ZkDeviceInfo& info : deviceList) devices.emplace_back(DisplayName(info), info.locationPath);
  return devices;
}

std::shared_ptr<ZkCamera> ZkCameraManagerWin::InitialCameraDevice(int index) {
  Enumerate();
  // The double cast turns a negative index into a huge unsigned value, so one comparison rejects
  // both negatives and positions past the end: -1 becomes 2^64-1.
  if (static_cast<uint64_t>(static_cast<int64_t>(index)) >= deviceList.size()) {
    LogErrorAt("ZkCameraManagerWin::InitialCameraDevice", "Device index out of range: {}, size: {}", index,
               deviceList.size());
    return nullptr;
  }
  const ZkDeviceInfo& info = deviceList[static_cast<std::size_t>(index)];
  std::shared_ptr<ZkCamera> camera = CreateCamera(info);
  // The platform device is looked up by the entry's own index field, not by the list position
  // `index`.
  camera->SetActivationObject(cameraList->GetDevice(info.index));
  return camera;
}

int ZkCameraManagerWin::ResetActiveRoute() {
  // The three route methods only log and return -1 or null on this platform.
  LogError("Cannot Support this Function on Windows: {}", "ResetActiveRoute");
  return -1;
}

std::shared_ptr<ZkRoute> ZkCameraManagerWin::LoadRouteYamlConfig(std::string) {
  LogError("Cannot Support this Function on Windows: {}", "LoadRouteYamlConfig");
  return nullptr;
}

int ZkCameraManagerWin::ActivateYamlRouteConfig(std::shared_ptr<ZkRoute>) {
  LogError("Cannot Support this Function on Windows: {}", "ActivateYamlRouteConfig");
  return -1;
}
