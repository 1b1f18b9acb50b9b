// The media source of a simulated camera.
#include "MediaSource.h"

#include <mferror.h>

#include "DeviceProperties.h"
#include "KsTopology.h"

namespace winsim {

HRESULT MediaSource::Shutdown() { return shutDown_.exchange(true) ? MF_E_SHUTDOWN : S_OK; }

HRESULT MediaSource::UseCamera(const std::function<HRESULT(SimCamera&)>& request) const {
  if (shutDown_) return MF_E_SHUTDOWN;
  HRESULT result = MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
  World::Get().Update(cameraId_, [&](SimCamera& camera) { result = request(camera); });
  return result;
}

HRESULT MediaSource::QueryOther(REFIID riid, void** object) {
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
