// The root camera: open, close and the default bodies of the operations it does not support.
#include "ZkCamera.h"

#include "Logger.h"
#include "UVCCameraStreamerWin.h"

ZkCamera::ZkCamera(const ZkDeviceInfo& info) : deviceInfo(info) {}

ZkCamera::~ZkCamera() {
  Close();
  if (activationObject != nullptr) activationObject->Release();
}

void ZkCamera::SetActivationObject(IMFActivate* activate) {
  if (activationObject != nullptr) activationObject->Release();
  activationObject = activate;
}

int ZkCamera::Open() {
  auto created = std::make_shared<UVCCameraStreamerWin>(deviceInfo, activationObject);
  std::shared_ptr<CameraStreamer> opened;
  if (created->IsInitialized()) opened = std::move(created);
  std::shared_ptr<CameraStreamer> previous;
  std::shared_ptr<CameraControl> previousControl;
  std::unique_lock lock(pointerMutex);
  previous = std::exchange(streamer, opened);
  if (!opened) {
    previousControl = std::exchange(control, nullptr);  // a failed open leaves no stale control either
    lock.unlock();
    LogError("[{}][{}] Failed to create streamer", "ZkCamera::Open", __LINE__);
    return -1;
  }
  previousControl = std::exchange(control, opened->GetCameraControl());
  const bool hasControl = control != nullptr;
  lock.unlock();
  if (!hasControl) {
    LogError("[{}][{}] Failed to create control", "ZkCamera::Open", __LINE__);
    return -1;
  }
  return 0;
}

int ZkCamera::Close() {
  std::shared_ptr<CameraStreamer> closed;
  std::shared_ptr<CameraControl> dropped;
  {
    std::lock_guard lock(pointerMutex);
    closed = std::exchange(streamer, nullptr);
    dropped = std::exchange(control, nullptr);
  }
  return 0;  // the streamer and control go when their last user lets go
}

std::shared_ptr<CameraStreamer> ZkCamera::Streamer() const {
  std::lock_guard lock(pointerMutex);
  return streamer;
}

std::shared_ptr<CameraControl> ZkCamera::Control() const {
  std::lock_guard lock(pointerMutex);
  return control;
}

int ZkCamera::GetFormatList(std::vector<ZkFormat>&) { return -1; }
ZK_CAPTURE_RESULT ZkCamera::GetImage(uint8_t*, int*, uint16_t) { return ZK_CAPTURE_RESULT_NO_DEVICE; }
ZK_CAPTURE_RESULT ZkCamera::GetImageFd(int*, uint16_t) { return ZK_CAPTURE_RESULT_NO_DEVICE; }
int ZkCamera::ReleaseImageFd(int) { return -1; }
int ZkCamera::SetFormat(ZkFormat) { return -1; }
int ZkCamera::StartStreaming() { return -1; }
int ZkCamera::StopStreaming() { return -1; }
