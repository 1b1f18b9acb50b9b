// The plain UVC camera.
#include "ZkGenericCamera.h"

#include <fmt/format.h>

#include "Logger.h"
#include "USBView.h"

namespace {

// Properties from PAN onward use the camera-control calls; those before it use the proc-amp calls.
constexpr int kFirstCameraControlProperty = ZK_UVC_IMAGE_PROPERTIES_PAN;
// Flag values sent to the platform: 1 for automatic, 2 for manual; reads report only the automatic
// bit.
constexpr long kPlatformFlagAuto = 1;
constexpr long kPlatformFlagManual = 2;

bool IsCameraControlProperty(ZK_UVC_IMAGE_PROPERTIES property) { return property >= kFirstCameraControlProperty; }

bool IsKnownProperty(ZK_UVC_IMAGE_PROPERTIES property, LogSite site) {
  // Only BRIGHTNESS through FOCUS are accepted; anything else is logged at the caller's site and
  // refused.
  if (property >= ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS && property <= ZK_UVC_IMAGE_PROPERTIES_FOCUS) return true;
  LogErrorAt(site, "Invalid UVC property: {}", static_cast<int>(property));
  return false;
}

}  // namespace

// The speed is looked up once here and cached in usbSpeed, which GetUSBDeviceSpeed reads; only
// another QueryUSBSpeed call refreshes it.
ZkGenericCamera::ZkGenericCamera(ZkDeviceInfo info) : ZkCamera(info) { QueryUSBSpeed(); }

std::shared_ptr<CameraStreamer> ZkGenericCamera::OpenStreamer(LogSite site) const {
  // Streamer() is empty while the camera is not open, so every streaming method fails through this
  // check first.
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (!streamer) LogErrorAt(site, "Camera is not open");
  return streamer;
}

std::shared_ptr<CameraControl> ZkGenericCamera::OpenControl(LogSite site) const {
  std::shared_ptr<CameraControl> control = Control();
  if (!control) LogErrorAt(site, "Camera is not open");
  return control;
}

int ZkGenericCamera::GetFormatList(std::vector<ZkFormat>& formats) {
  const auto streamer = OpenStreamer("ZkGenericCamera::GetFormatList");
  if (!streamer) return -1;
  try {
    // Any negative result becomes -1 and any other becomes 0, so whatever non-negative value the
    // streamer returned is dropped.
    return streamer->GetFormatList(formats) < 0 ? -1 : 0;
  } catch (...) {  // whatever the enumeration throws ends in -1, as its failures do
    return -1;
  }
}

ZK_CAPTURE_RESULT ZkGenericCamera::GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  const auto streamer = OpenStreamer("ZkGenericCamera::GetImage");
  if (!streamer) return ZK_CAPTURE_RESULT_NO_DEVICE;
  // The streamer's int is cast straight to ZK_CAPTURE_RESULT, so its codes must match that enum.
  return static_cast<ZK_CAPTURE_RESULT>(streamer->GetImage(buffer, size, timeoutMs));
}

int ZkGenericCamera::SetFormat(ZkFormat format) {
  const auto streamer = OpenStreamer("ZkGenericCamera::SetFormat");
  // When open, the streamer's own code is returned unchanged; -1 comes from here only when the
  // camera is not open.
  return streamer ? streamer->SetFormat(format) : -1;
}

int ZkGenericCamera::StartStreaming() {
  const auto streamer = OpenStreamer("ZkGenericCamera::StartStreaming");
  return streamer ? streamer->StartStreaming() : -1;
}

int ZkGenericCamera::StopStreaming() {
  const auto streamer = OpenStreamer("ZkGenericCamera::StopStreaming");
  return streamer ? streamer->StopStreaming() : -1;
}

std::string ZkGenericCamera::GetHardwareID() const { return DeviceInfo().hardwareId; }

// Zero-padded to four digits: pid 0x9708 gives "9708" and pid 0xE1 gives "00e1".
std::string ZkGenericCamera::GetPIDString() const { return fmt::format("{:04x}", DeviceInfo().pid); }

int ZkGenericCamera::GetUSBDeviceSpeed(ZK_USB_DEVICE_SPEED& speed) const {
  // -1 for a non-USB device and when the construction-time query found no usable speed; `speed` is
  // written only on success.
  if (DeviceInfo().interfaceType != ZK_CAMERA_INTERFACE_TYPE_USB || usbSpeed == ZK_USB_DEVICE_SPEED_UNKNOWN) return -1;
  speed = usbSpeed;
  return 0;
}

int ZkGenericCamera::QueryUSBSpeed() {
  const ZkDeviceInfo& info = DeviceInfo();
  // A zero vid or pid cannot be matched in the USB tree, so the speed stays unknown and -1 is
  // returned.
  if (info.interfaceType != ZK_CAMERA_INTERFACE_TYPE_USB || info.vid == 0 || info.pid == 0) return -1;
  USBView view(info.vid, info.pid);
  view.targetPortChain = LocationPortChain(info.locationPath);  // tells apart cameras of one vid and pid
  view.EnumerateHostControllers();
  // The speed is kept only when the view named a port speed within LOW..SUPER; otherwise usbSpeed
  // keeps its earlier value, and 0 is still returned.
  if (!view.portSpeedName.empty() && view.portSpeed >= ZK_USB_DEVICE_SPEED_LOW &&
      view.portSpeed <= ZK_USB_DEVICE_SPEED_SUPER) {
    usbSpeed = static_cast<ZK_USB_DEVICE_SPEED>(view.portSpeed);
  }
  return 0;
}

int ZkGenericCamera::GetUVCImageProcessing(ZK_UVC_IMAGE_PROPERTIES property, long& value, int& flag) {
  constexpr const char* kTag = "ZkGenericCamera::GetUVCImageProcessing";
  // Outputs are reset first, so every failure path leaves value 0 and flag -1.
  value = 0;
  flag = -1;
  const auto control = OpenControl(kTag);
  if (!control || !IsKnownProperty(property, kTag)) return -1;
  long read = 0;
  long flags = 0;
  const long id = ToDirectShowPropertyId(property);
  // Both platform calls take the same mapped id; only the control family differs.
  const int result = IsCameraControlProperty(property) ? control->GetCameraControlProperty(id, read, flags)
                                                       : control->GetProcAmpProperty(id, read, flags);
  if (result < 0) {
    // The values logged are the reset ones (0 and -1), not anything read from the device.
    LogDebugAt(kTag, "GetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", static_cast<int>(property), value,
               flag);
    return -1;
  }
  value = read;
  // Only the automatic bit is reported: flags 3 gives 1, and flags 2 gives 0.
  flag = static_cast<int>(flags & kPlatformFlagAuto);
  return 0;
}

int ZkGenericCamera::GetUVCImageProcessingRange(ZK_UVC_IMAGE_PROPERTIES property, long& min, long& max, long& step,
                                                long& defaultValue) {
  constexpr const char* kTag = "ZkGenericCamera::GetUVCImageProcessingRange";
  const auto control = OpenControl(kTag);
  if (!control || !IsKnownProperty(property, kTag)) return -1;
  long capsFlags = 0;
  const long id = ToDirectShowPropertyId(property);
  // Unlike the value read, these outputs are not reset, so on failure they hold the caller's
  // values or whatever the platform call wrote.
  const int result = IsCameraControlProperty(property)
                         ? control->GetCameraControlRange(id, min, max, step, defaultValue, capsFlags)
                         : control->GetProcAmpRange(id, min, max, step, defaultValue, capsFlags);
  if (result < 0) {
    LogDebugAt(kTag, "GetUVCImageProcessingRange failed: PropID: {}, Min: {}, Max: {}, Step: {}, Def: {}",
               static_cast<int>(property), min, max, step, defaultValue);
    return -1;
  }
  return 0;
}

int ZkGenericCamera::SetUVCImageProcessing(ZK_UVC_IMAGE_PROPERTIES property, long value, int flag) {
  constexpr const char* kTag = "ZkGenericCamera::SetUVCImageProcessing";
  const auto control = OpenControl(kTag);
  if (!control || !IsKnownProperty(property, kTag)) return -1;
  // Any nonzero flag selects automatic (1); zero selects manual (2).
  const long flags = flag != 0 ? kPlatformFlagAuto : kPlatformFlagManual;
  const long id = ToDirectShowPropertyId(property);
  const int result = IsCameraControlProperty(property) ? control->SetCameraControlProperty(id, value, flags)
                                                       : control->SetProcAmpProperty(id, value, flags);
  if (result < 0) {
    LogDebugAt(kTag, "SetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", static_cast<int>(property), value,
               flag);
    return -1;
  }
  return 0;
}

long ToDirectShowPropertyId(ZK_UVC_IMAGE_PROPERTIES property) {
  // Examples: property 3 maps to 3, property 12 maps to 2, and 10 or 17 map to 0.
  if (property >= 1 && property <= 9) return property;
  if (property >= 11 && property <= 16) return property - 10;
  return 0;
}
