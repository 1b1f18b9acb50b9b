// The discovery, camera creation, open and close, device information and route exports.
#include <climits>
#include <filesystem>

#include "CameraGuards.h"
#include "core/CallbackSafeLock.h"
#include "core/ZkCameraManager.h"
#include "firmware/FX3DeviceList.h"

namespace {

// Per-thread flag handed to CallbackSafeLock along with the manager mutex.
thread_local bool managing = false;

// The manager's lock, whose holders write lines: not held when a log callback would wait for it (see
// CallbackSafeLock). The callback's own lines are dropped, so a refusal has none.
CallbackSafeLock ManagerLock() { return CallbackSafeLock(GetCameraManagerMutex(), managing); }

// The element count as an int; -1 after an error line when it does not fit.
int CountOf(std::size_t count, const char* functionName) {
  // A size above INT_MAX would wrap to a negative count that reads as failure; instead it gives -1
  // with an error line.
  if (count > static_cast<std::size_t>(INT_MAX)) {
    LogError("{}: Too many camera devices discovered: {}", functionName, count);
    return -1;
  }
  return static_cast<int>(count);
}

}  // namespace

int ZkDiscoverCameraDevices(std::vector<std::string>& names) {
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return -1;
  // Runs under the lock because the manager re-enumerates into its shared device list.
  names = GetCameraManager().DiscoverCameraDevices();
  return CountOf(names.size(), "ZkDiscoverCameraDevices");
}

int ZkDiscoverCameraDevicesWithLocation(std::vector<std::pair<std::string, std::string>>& devices) {
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return -1;
  devices = GetCameraManager().DiscoverCameraDevicesWithLocation();
  return CountOf(devices.size(), "ZkDiscoverCameraDevicesWithLocation");
}

// Takes no manager lock: it lists FX3 boot devices directly and never touches the manager.
int ZkDiscoverFX3Devices(std::vector<std::pair<std::string, std::string>>& devices) {
  devices.clear();
  std::vector<ZkDeviceInfo> found;
  EnumerateFX3Devices(found);
  for (const ZkDeviceInfo& info : found) {
    devices.emplace_back(info.deviceName.empty() ? info.name : info.deviceName, info.locationPath);
  }
  return static_cast<int>(devices.size());
}

std::shared_ptr<ZkCamera> ZkInitialCameraDevice(int index) {
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return nullptr;
  // The index is a position in the latest discovery; the manager re-enumerates first, so a device
  // added or removed since then shifts it.
  return GetCameraManager().InitialCameraDevice(index);
}

int ZkOpen(std::shared_ptr<ZkCamera> camera) {
  if (!camera) return LogInvalidCameraPointer("ZkOpen");
  // Open and Close take no manager lock; they act only on the camera object.
  return camera->Open();
}

int ZkClose(std::shared_ptr<ZkCamera> camera) {
  if (!camera) return LogInvalidCameraPointer("ZkClose");
  return camera->Close();
}

int ZkGetDeviceInterfaceType(std::shared_ptr<ZkCamera> camera, ZK_CAMERA_INTERFACE_TYPE& type) {
  // These getters return -1 for a null camera without a log line, unlike the guarded exports.
  if (!camera) return -1;
  type = camera->DeviceInfo().interfaceType;
  return 0;
}

int ZkGetDeviceName(std::shared_ptr<ZkCamera> camera, std::string& name) {
  if (!camera) return -1;
  name = camera->DeviceInfo().deviceName;
  return 0;
}

int ZkGetDevicePath(std::shared_ptr<ZkCamera> camera, std::string& path) {
  if (!camera) return -1;
  path = camera->DeviceInfo().path;
  return 0;
}

int ZkGetDeviceProductType(std::shared_ptr<ZkCamera> camera, ZK_CAMERA_PRODUCT_TYPE& type) {
  if (!camera) return -1;
  type = camera->DeviceInfo().productType;
  return 0;
}

int ZkGetHardwareID(std::shared_ptr<ZkCamera> camera, std::string& hardwareId) {
  const auto generic = CastUVCCamera(camera, "ZkGetHardwareID");
  if (!generic) return -1;
  hardwareId = generic->GetHardwareID();
  // An empty hardware id counts as failure even though it was read.
  return hardwareId.empty() ? -1 : 0;
}

int ZkGetUSBDeviceSpeed(std::shared_ptr<ZkCamera> camera, ZK_USB_DEVICE_SPEED& speed) {
  const auto generic = CastUVCCamera(camera, "ZkGetUSBDeviceSpeed");
  if (!generic) return -1;
  return generic->GetUSBDeviceSpeed(speed);
}

int ZkIsZelkorCamera(std::shared_ptr<ZkCamera> camera) {
  if (!camera) return -1;
  const ZK_CAMERA_PRODUCT_TYPE type = camera->DeviceInfo().productType;
  // 0 means a family camera (any product type but NONE and GENERIC); -1 means another type or no
  // camera.
  return type != ZK_CAMERA_PRODUCT_TYPE_NONE && type != ZK_CAMERA_PRODUCT_TYPE_GENERIC ? 0 : -1;
}

// A path whose test fails (a name too long, a loop of links) counts as missing.
std::shared_ptr<ZkRoute> ZkLoadRouteYaml(const std::string& path) {
  std::error_code error;
  // Checked before the lock is taken, so a missing file fails without waiting for the manager; the
  // error_code overload does not throw.
  if (!std::filesystem::exists(std::filesystem::path(path), error)) {
    LogErrorAt("ZkLoadRouteYaml", "Fail to read the YAML file. Please ensure the YAML file path is correct.");
    return nullptr;
  }
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return nullptr;
  return GetCameraManager().LoadRouteYamlConfig(path);
}

int ZkActivateYamlRoutes(std::shared_ptr<ZkRoute> route) {
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return -1;
  // Any nonzero result, including the -1 this platform's manager always returns, becomes -1 with
  // an error line.
  if (GetCameraManager().ActivateYamlRouteConfig(route) != 0) {
    LogErrorAt("ZkActivateYamlRoutes", "Fail to activate the routes from YAML file.");
    return -1;
  }
  return 0;
}

int ZkResetActiveRoutes() {
  const CallbackSafeLock lock = ManagerLock();
  if (!lock) return -1;
  // The manager's result passes through unchanged; on this platform it is -1.
  return GetCameraManager().ResetActiveRoute();
}
