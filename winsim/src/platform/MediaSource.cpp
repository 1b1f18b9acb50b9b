// The media source of a simulated camera.
#include "MediaSource.h"

#include <mferror.h>

#include "DeviceProperties.h"
#include "KsTopology.h"

namespace winsim {

HRESULT MediaSource::Shutdown() {
  const std::shared_ptr<UvcCamera> camera = camera_.lock();
  // The camera's shutdown gate, if it has one, is passed before the flag is tested, even on a
  // repeat call, so a test can hold every Shutdown at this point.
  if (const auto gate = camera ? camera->Description().shutdownGate : nullptr) gate->Pass();  // a held teardown
  // exchange lets only the first call release the stream; every later call reports MF_E_SHUTDOWN.
  if (shutDown_.exchange(true)) return MF_E_SHUTDOWN;
  // A camera that has already left the world has no stream to release, yet the first call still
  // succeeds.
  if (camera) camera->ReleaseStream(this);
  return S_OK;
}

HRESULT MediaSource::UseCamera(const std::function<HRESULT(UvcCamera&)>& request) const {
  // Tested before the camera is locked, so a shut-down source reports MF_E_SHUTDOWN even when its
  // camera is also gone.
  if (shutDown_) return MF_E_SHUTDOWN;
  const std::shared_ptr<UvcCamera> camera = camera_.lock();
  // The locked shared_ptr keeps the camera alive for the whole request, even if the world drops it
  // meanwhile.
  return camera && camera->Present() ? request(*camera) : MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
}

HRESULT MediaSource::QueryOther(REFIID riid, void** object) {
  // Each new object gets its own reference to this source, so the source lives at least as long as
  // any topology or property object made from it.
  auto self = ComRef<MediaSource>::Share(this);
  if (riid == IID_IKsTopologyInfo) {
    *object = static_cast<IKsTopologyInfo*>(new KsTopology(std::move(self)));
  } else if (riid == IID_IAMVideoProcAmp) {
    *object = NewVideoProcAmp(std::move(self));
  } else if (riid == IID_IAMCameraControl) {
    *object = NewCameraControl(std::move(self));
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

}  // namespace winsim
