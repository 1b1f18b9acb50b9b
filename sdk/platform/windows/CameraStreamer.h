// A camera's frame source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CameraControl.h"
#include "zelkorsdk.h"

class CameraStreamer {
 public:
  explicit CameraStreamer(const ZkDeviceInfo& info) : deviceInfo(info) {}
  virtual ~CameraStreamer() = default;
  virtual std::shared_ptr<CameraControl> GetCameraControl() = 0;
  virtual int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) = 0;
  // No frame descriptors on this platform.
  virtual int GetImageFd(int*, uint16_t) { return -3; }
  virtual int ReleaseImageFd(int) { return -1; }
  virtual int GetFormatList(std::vector<ZkFormat>& formats) = 0;
  virtual int SetFormat(ZkFormat format) = 0;
  virtual int StartStreaming() = 0;
  virtual int StopStreaming() = 0;
  // Gives the device up for good before the streamer goes, so that the next streamer of the camera never shares
  // its media source: waits end, the reader goes and the source is shut down. Later operations find no reader.
  virtual void Close() = 0;

 protected:
  ZkDeviceInfo deviceInfo;
};
