// The media source of a simulated camera.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <mfidl.h>
#include <winsim/ComObject.h>
#include <winsim/World.h>

namespace winsim {

// Knows its camera by the world's id. Thread-safe.
class MediaSource final : public ComObject<IMFMediaSource> {
 public:
  explicit MediaSource(std::string cameraId) : cameraId_(std::move(cameraId)) {}

  HRESULT STDMETHODCALLTYPE Shutdown() override;

  const std::string& CameraId() const { return cameraId_; }
  // Runs a device request on the camera under the world's lock: MF_E_SHUTDOWN once the source is shut down,
  // MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED when the camera is gone, else the request's result.
  HRESULT UseCamera(const std::function<HRESULT(SimCamera&)>& request) const;

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFMediaSource; }
  // The topology and the two property interfaces, each a separate object holding the source.
  HRESULT QueryOther(REFIID riid, void** object) override;

 private:
  ~MediaSource() override = default;

  const std::string cameraId_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace winsim
