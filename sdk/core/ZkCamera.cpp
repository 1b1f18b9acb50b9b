// The root camera: open, close and the default bodies of the operations it does not support.
#include "ZkCamera.h"

#include "Logger.h"
#include "platform/windows/UVCCameraStreamerWin.h"

ZkCamera::ZkCamera(const ZkDeviceInfo& info) : deviceInfo(info) {}

ZkCamera::~ZkCamera() { CloseStreamer("ZkCamera::Close"); }

void ZkCamera::SetActivationObject(IMFActivate* activate) { activationObject.reset(activate); }

int ZkCamera::Open() { return OpenThen({}); }

// The previous streamer goes first: a streamer built while another holds the device's media source would share it,
// and lose it when the other is torn down. The open is under way from that drop to its end: no long operation starts
// meanwhile on a control that it may replace.
int ZkCamera::OpenThen(const std::function<void()>& tail) {
  if (CloseStreamer("ZkCamera::Open", true) < 0) return -1;
  const std::unique_ptr<ZkCamera, void (*)(ZkCamera*)> underWay(this, [](ZkCamera* camera) {
    std::lock_guard lock(camera->pointerMutex);
    --camera->opening;
  });
  auto created = std::make_shared<UVCCameraStreamerWin>(deviceInfo, activationObject.get());
  if (!created->IsInitialized()) {
    LogErrorAt("ZkCamera::Open", "Failed to create streamer");
    return -1;
  }
  std::shared_ptr<CameraControl> opened = created->GetCameraControl();
  const bool hasControl = opened != nullptr;
  {
    std::lock_guard lock(pointerMutex);
    streamer = std::move(created);
    control = std::move(opened);
  }
  if (!hasControl) {
    LogErrorAt("ZkCamera::Open", "Failed to create control");
    return -1;
  }
  if (tail) tail();
  return 0;
}

// The streamer and control objects go when their last user lets go.
int ZkCamera::Close() { return CloseStreamer("ZkCamera::Close"); }

// A close is under way until the streamer it took has shut the device's media source down: an open meanwhile would
// build on the source that this shut-down reaches.
int ZkCamera::CloseStreamer(const char* site, bool reopen) {
  std::shared_ptr<CameraStreamer> closed;
  std::shared_ptr<CameraControl> dropped;
  const DeferredLines lines;  // after the lock: the application's log callback may use the camera
  {
    std::lock_guard lock(pointerMutex);
    if (operations > 0) {
      LogErrorAt(site, "Module busy: a module operation is running on the camera; it is not closed or reopened");
      return -1;
    }
    if (opening > 0) {
      LogErrorAt(site, "Camera busy: an open of the camera is under way; it is not closed or reopened");
      return -1;
    }
    if (closing > 0) {
      LogErrorAt(site, "Camera busy: a close of the camera is under way; it is not closed or reopened");
      return -1;
    }
    closed = std::exchange(streamer, nullptr);
    dropped = std::exchange(control, nullptr);
    ++(reopen ? opening : closing);
  }
  if (closed) closed->Close();
  if (!reopen) {
    std::lock_guard lock(pointerMutex);
    --closing;
  }
  return 0;
}

std::shared_ptr<CameraStreamer> ZkCamera::Streamer() const {
  std::lock_guard lock(pointerMutex);
  return streamer;
}

std::shared_ptr<CameraControl> ZkCamera::Control() const {
  std::lock_guard lock(pointerMutex);
  return control;
}

void ZkCamera::AdoptControl(std::shared_ptr<CameraControl> shared) {
  std::lock_guard lock(pointerMutex);
  control.swap(shared);  // a control replaced here goes when `shared` leaves, outside the lock
}

bool ZkCamera::MarkOperation(const std::function<bool()>& begin) const {
  std::lock_guard lock(pointerMutex);
  if (!control || opening > 0) return false;
  if (begin()) ++operations;
  return true;
}

void ZkCamera::ClearOperation() const {
  std::lock_guard lock(pointerMutex);
  --operations;
}

int ZkCamera::GetFormatList(std::vector<ZkFormat>&) { return -1; }
ZK_CAPTURE_RESULT ZkCamera::GetImage(uint8_t*, int*, uint16_t) { return ZK_CAPTURE_RESULT_NO_DEVICE; }
ZK_CAPTURE_RESULT ZkCamera::GetImageFd(int*, uint16_t) { return ZK_CAPTURE_RESULT_NO_DEVICE; }
int ZkCamera::ReleaseImageFd(int) { return -1; }
int ZkCamera::SetFormat(ZkFormat) { return -1; }
int ZkCamera::StartStreaming() { return -1; }
int ZkCamera::StopStreaming() { return -1; }
