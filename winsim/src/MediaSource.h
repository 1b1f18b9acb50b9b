// The media source of a simulated camera.
#pragma once

#include <atomic>
#include <string>

#include <mfidl.h>
#include <winsim/ComObject.h>

namespace winsim {

// Knows its camera by the world's id. Thread-safe.
class MediaSource final : public ComObject<IMFMediaSource> {
 public:
  explicit MediaSource(std::string cameraId) : cameraId_(std::move(cameraId)) {}

  HRESULT STDMETHODCALLTYPE Shutdown() override;

  const std::string& CameraId() const { return cameraId_; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFMediaSource; }

 private:
  ~MediaSource() override = default;

  const std::string cameraId_;
  std::atomic<bool> shutDown_{false};
};

}  // namespace winsim
