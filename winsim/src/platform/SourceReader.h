// The asynchronous source reader over a simulated camera's media source.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <mfreadwrite.h>
#include <winsim/ComObject.h>
#include <winsim/Fault.h>
#include <winsim/SimCamera.h>
#include <winsim/StreamCall.h>

#include "ComRef.h"
#include "MediaSource.h"

namespace winsim {

class FramePool;

// The video stream of one camera, read on a worker thread of the reader's own: the camera captures frames at its
// own pace from the first request on, and each accepted request completes with the oldest frame the camera has
// queued, or else with the next one when it is captured; the callback receives it there, as it receives the end of
// a flush. A completion with an error leaves the reader failing every later
// call with that error. The first reader that asks for a sample holds the camera until it is released or its
// source is shut down; other readers of the camera meanwhile find it in use. Releasing the reader shuts its
// source down unless it was made to leave the source running. Thread-safe. Its last reference must not be
// released inside the callback, whose thread it joins.
class SourceReader final : public ComObject<IMFSourceReader> {
 public:
  // `camera` is the camera as the source found it: its native types, and its plan of stream faults until the world
  // changes it. `shutsSourceDown`: the release shuts the source down.
  SourceReader(ComRef<MediaSource> source, SimCamera camera, ComRef<IMFSourceReaderCallback> callback,
               bool shutsSourceDown);

  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override;
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override;
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) override;
  HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD flags, DWORD* actualStream, DWORD* streamFlags,
                                       LONGLONG* timestamp, IMFSample** sample) override;
  HRESULT STDMETHODCALLTYPE Flush(DWORD stream) override;

  // What frames of the current type look like.
  struct StreamFormat {
    GUID subtype;
    uint32_t width;
    uint32_t height;
    uint64_t rate;  // numerator in the high half; 0 when the type has none
  };

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFSourceReader; }

 private:
  using Clock = VideoStream::Clock;

  struct Completion {
    HRESULT status;
    DWORD flags;
    LONGLONG timestamp;
    ComRef<IMFSample> sample;
  };

  ~SourceReader() override;

  void Run();
  // Reports the oldest flush not yet reported, outside the lock. Lock held on entry and on return.
  void ReportFlush(std::unique_lock<std::mutex>& lock);
  // Waits until the camera has a frame for the oldest request; false when a flush or the release came first. A
  // request is pending. Lock held, but not while a hang holds the frame at its gate: the release waits for the
  // gate to open.
  bool WaitForDueRequest(std::unique_lock<std::mutex>& lock);
  // Takes the oldest request, decides its outcome and reports it outside the lock. Lock held on entry and on
  // return.
  void CompleteRequest(std::unique_lock<std::mutex>& lock);
  // Takes the oldest request and decides its outcome; an error becomes the reader's. Lock held.
  Completion Complete();
  // The subtype, size and rate `wanted` names when a native type gives them; rate 0 takes the native's.
  std::optional<StreamFormat> Offered(StreamFormat wanted) const;
  // Frame `counter` of the current format, with the faults due at read `index`. Lock held.
  ComRef<IMFSample> MakeSample(uint32_t index, uint64_t counter, LONGLONG timestamp);
  // The frames of the current format, made on first use. Lock held.
  FramePool& Frames();
  // S_OK, MF_E_SHUTDOWN or MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED; unplugs the camera when its fault is due and
  // takes up the faults the world gives the camera now. Lock held.
  HRESULT DeviceState();
  // The camera's stream claim: taking it (true when this reader holds it, its stream running at the current
  // format's interval) and whether another reader holds it.
  bool Claim();
  bool HeldByOther();
  // A request on the camera's stream for this reader; its failure when the camera is gone or streams nothing for
  // it.
  HRESULT UseStream(HRESULT (UvcCamera::*request)(const void*, VideoStream::Capture&), VideoStream::Capture& capture);
  // Counts `call` in the stream's plan and gives the fault it meets, if any. Lock held.
  std::optional<Fault> FaultOf(const StreamCall& call);
  uint32_t NativeTypeCount() const;
  const SimMediaType& NativeType(uint32_t index) const;
  // The frame interval of the current type.
  std::chrono::nanoseconds Interval() const;

  const ComRef<MediaSource> source_;
  const SimCamera camera_;
  const ComRef<IMFSourceReaderCallback> callback_;
  const bool shutsSourceDown_;
  LiveCount<Held<IMFSourceReaderCallback>> callbackHeld_;
  std::vector<StreamFormat> nativeFormats_;  // of camera_.mediaTypes, in order

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<FaultPlan<StreamCall>> faults_;  // as last read from the world
  ComRef<IMFMediaType> current_;
  StreamFormat format_{};
  std::shared_ptr<FramePool> frames_;  // of format_; none until a frame is made
  uint32_t pending_ = 0;               // requests accepted and neither completed nor flushed
  std::deque<DWORD> flushReports_;     // stream index of each flush not yet reported
  uint32_t completed_ = 0;
  uint64_t flushes_ = 0;
  HRESULT error_ = S_OK;  // of the first completion that failed
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace winsim
