// The media source of a simulated camera.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <mfidl.h>
#include <winsim/ComObject.h>

#include "UvcCamera.h"

namespace winsim {

// Holds its camera weakly: a camera that has left the world is an unplugged one. Thread-safe.
class MediaSource final : public ComObject<IMFMediaSource> {
 public:
  explicit MediaSource(const std::shared_ptr<UvcCamera>& camera) : camera_(camera), cameraId_(camera->Id()) {}

  HRESULT STDMETHODCALLTYPE Shutdown() override;

  const std::string& CameraId() const { return cameraId_; }
  // Runs a device request on the camera, holding it for the request's length but no lock: MF_E_SHUTDOWN once
  // the source is shut down, MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED once the camera is gone, else the
  // request's result.
  HRESULT UseCamera(const std::function<HRESULT(UvcCamera&)>& request) const;

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFMediaSource; }
  // The topology and the two property interfaces, each a separate object holding the source.
  HRESULT QueryOther(REFIID riid, void** object) override;

 private:
  ~MediaSource() override = default;

  const std::weak_ptr<UvcCamera> camera_;
  const std::string cameraId_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace winsim
