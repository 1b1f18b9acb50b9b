// The plain UVC camera: streaming through its streamer, identity, USB speed and the UVC image controls.
#pragma once

#include <string>

#include "LogSite.h"
#include "ZkCamera.h"

// Thread-safe as ZkCamera; the UVC controls are serialised by the control's own mutex.
class ZkGenericCamera : public ZkCamera {
 public:
  explicit ZkGenericCamera(ZkDeviceInfo info);

  int GetFormatList(std::vector<ZkFormat>& formats) override;
  ZK_CAPTURE_RESULT GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override;
  int SetFormat(ZkFormat format) override;
  int StartStreaming() override;
  int StopStreaming() override;

  std::string GetHardwareID() const;
  // The product identifier as four lower-case hexadecimal digits.
  std::string GetPIDString() const;
  int GetUSBDeviceSpeed(ZK_USB_DEVICE_SPEED& speed) const;
  int QueryUSBSpeed();

  int GetUVCImageProcessing(ZK_UVC_IMAGE_PROPERTIES property, long& value, int& flag);
  int GetUVCImageProcessingRange(ZK_UVC_IMAGE_PROPERTIES property, long& min, long& max, long& step,
                                 long& defaultValue);
  int SetUVCImageProcessing(ZK_UVC_IMAGE_PROPERTIES property, long value, int flag);

 protected:
  // The open camera's streamer or control; empty after an error line at `site` when the camera is not open.
  std::shared_ptr<CameraStreamer> OpenStreamer(LogSite site) const;
  std::shared_ptr<CameraControl> OpenControl(LogSite site) const;

 private:
  ZK_USB_DEVICE_SPEED usbSpeed = ZK_USB_DEVICE_SPEED_UNKNOWN;
};

// The platform property number of a UVC image property: 1-9 as they are, 11-16 less 10, anything else 0.
long ToDirectShowPropertyId(ZK_UVC_IMAGE_PROPERTIES property);
