// The streaming exports: format list, format, start, stop and frames.
#include "CameraGuards.h"

// These exports only check for null and then call the base ZkCamera interface, so no family cast
// restricts them.
int ZkGetFormatList(std::shared_ptr<ZkCamera> camera, std::vector<ZkFormat>& formats) {
  if (!camera) return LogInvalidCameraPointer("ZkGetFormatList");
  return camera->GetFormatList(formats);
}

int ZkSetFormat(std::shared_ptr<ZkCamera> camera, ZkFormat format) {
  if (!camera) return LogInvalidCameraPointer("ZkSetFormat");
  return camera->SetFormat(format);
}

int ZkStartStreaming(std::shared_ptr<ZkCamera> camera) {
  if (!camera) return LogInvalidCameraPointer("ZkStartStreaming");
  return camera->StartStreaming();
}

int ZkStopStreaming(std::shared_ptr<ZkCamera> camera) {
  if (!camera) return LogInvalidCameraPointer("ZkStopStreaming");
  return camera->StopStreaming();
}

// The capture exports return ZK_CAPTURE_RESULT. A null camera therefore logs its own line and
// yields ZK_CAPTURE_RESULT_NO_DEVICE instead of the int guard's value.
ZK_CAPTURE_RESULT ZkGetImage(std::shared_ptr<ZkCamera> camera, uint8_t* buffer, int* size, uint16_t timeoutMs) {
  if (!camera) {
    LogError("{}: Invalid Camera Pointer", "ZkGetImage");
    return ZK_CAPTURE_RESULT_NO_DEVICE;
  }
  return camera->GetImage(buffer, size, timeoutMs);
}

ZK_CAPTURE_RESULT ZkGetImageFd(std::shared_ptr<ZkCamera> camera, int* fd, uint16_t timeoutMs) {
  if (!camera) {
    LogError("{}: Invalid Camera Pointer", "ZkGetImageFd");
    return ZK_CAPTURE_RESULT_NO_DEVICE;
  }
  return camera->GetImageFd(fd, timeoutMs);
}

// After the null check, releasing takes the descriptor by value and leaves it entirely to the
// camera.
int ZkReleaseImageFd(std::shared_ptr<ZkCamera> camera, int fd) {
  if (!camera) return LogInvalidCameraPointer("ZkReleaseImageFd");
  return camera->ReleaseImageFd(fd);
}
