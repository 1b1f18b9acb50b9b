// The asynchronous source reader over a simulated camera's media source.
#include "SourceReader.h"

#include <winsim/FaultPlan.h>

#include <algorithm>
#include <map>
#include <string>

#include <mfapi.h>
#include <mferror.h>

#include "FramePool.h"
#include "FrameSource.h"
#include "MediaBuffer.h"
#include <winsim/MediaTypeObject.h>
#include "Sample.h"

namespace winsim {

namespace {

// Thirty frames a second, packed as MF_MT_FRAME_RATE packs a rate: numerator 30 in the high half,
// denominator 1 in the low half.
constexpr uint64_t kDefaultRate = uint64_t{30} << 32 | 1;

// Subtype, frame size and rate of a video type; false when it is not a video type with a subtype and a size.
bool ReadFormat(IMFAttributes* type, SourceReader::StreamFormat& format) {
  GUID major{};
  UINT64 size = 0;
  // The checks short-circuit in order, so a type that is not video fails before its subtype is
  // read; on failure `format.subtype` may already be written.
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
      FAILED(type->GetGUID(MF_MT_SUBTYPE, &format.subtype)) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
    return false;
  }
  // MF_MT_FRAME_SIZE packs width high and height low: 640x480 arrives as (640 << 32) | 480.
  format.width = static_cast<uint32_t>(size >> 32);
  format.height = static_cast<uint32_t>(size);
  // The frame rate is optional, so its result is ignored after the reset; a rate left at 0 makes
  // Offered accept any native rate.
  format.rate = 0;
  type->GetUINT64(MF_MT_FRAME_RATE, &format.rate);
  return true;
}

// What a reader without video processing offers: the native subtype, or what the MJPG decoder gives.
bool Converts(const GUID& native, const GUID& read) {
  // A native YUY2 type offers only YUY2, while a native MJPG type offers MJPG, YUY2 and NV12.
  return native == read || (native == MFVideoFormat_MJPG && (read == MFVideoFormat_YUY2 || read == MFVideoFormat_NV12));
}

// Both numbers name the reader's single video stream.
bool ValidStream(DWORD stream) { return stream == 0 || stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM; }

// Whether `fault` refuses the call it struck: a failing result, whose code the call answers.
bool Refuses(const std::optional<Fault>& fault) { return fault && fault->Refuses(); }

// False when no fault struck, so callers need not test the optional first.
bool Is(const std::optional<Fault>& fault, FaultEffect effect) { return fault && fault->effect == effect; }

}  // namespace

// `faults_` reads `camera_` after the move into it, which works only because `camera_` is declared
// before `faults_`.
SourceReader::SourceReader(ComRef<MediaSource> source, SimCamera camera, ComRef<IMFSourceReaderCallback> callback,
                           bool shutsSourceDown)
    : source_(std::move(source)),
      camera_(std::move(camera)),
      callback_(std::move(callback)),
      shutsSourceDown_(shutsSourceDown),
      faults_(camera_.streamFaults) {
  // One format is pushed for each listed type, even one ReadFormat rejects (it stays zeroed), so
  // `nativeFormats_` keeps the indexes of `camera_.mediaTypes`.
  for (const SimMediaType& type : camera_.mediaTypes) {
    const auto created = ComRef<IMFMediaType>::Adopt(CreateMediaType(type));
    StreamFormat format{};
    ReadFormat(created.Get(), format);
    nativeFormats_.push_back(format);
  }
  // With no listed types the current type comes from a default SimMediaType and `format_` stays
  // zeroed.
  current_ = ComRef<IMFMediaType>::Adopt(CreateMediaType(camera_.mediaTypes.empty() ? SimMediaType{} : NativeType(0)));
  if (!nativeFormats_.empty()) format_ = nativeFormats_[0];
  // The worker starts last, once every member it reads is set.
  worker_ = std::thread([this] { Run(); });
}

// Stop, wake and join the worker before releasing the stream claim, so the worker no longer
// touches the camera when it is let go.
SourceReader::~SourceReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  source_->UseCamera([this](UvcCamera& camera) {
    camera.ReleaseStream(this);
    return S_OK;
  });
  if (shutsSourceDown_) source_->Shutdown();
}

HRESULT SourceReader::GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (!ValidStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(mutex_);
  // A failed completion makes every later call answer with its error first.
  if (FAILED(error_)) return error_;
  const HRESULT device = DeviceState();
  if (FAILED(device)) return device;
  if (const std::optional<Fault> fault = FaultOf({StreamCall::Kind::kNativeType, index}); Refuses(fault)) {
    return fault->code;
  }
  // Only index 0 is refused while another reader holds the camera; later indexes still answer.
  if (index == 0 && HeldByOther()) return E_ACCESSDENIED;
  // The count may exceed the listed types, which NativeType repeats: with 2 listed and a count of
  // 5, indexes 0 to 4 give types 0, 1, 0, 1, 0, and index 5 gives MF_E_NO_MORE_TYPES.
  if (index >= NativeTypeCount()) return MF_E_NO_MORE_TYPES;
  *type = CreateMediaType(NativeType(index));
  return S_OK;
}

HRESULT SourceReader::GetCurrentMediaType(DWORD stream, IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (!ValidStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(mutex_);
  if (FAILED(error_)) return error_;
  // The caller gets a fresh copy, so changing it leaves `current_` untouched.
  IMFMediaType* copy = nullptr;
  MFCreateMediaType(&copy);
  current_->CopyAllItems(copy);
  *type = copy;
  return S_OK;
}

HRESULT SourceReader::SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (!ValidStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(mutex_);
  if (FAILED(error_)) return error_;
  // The type cannot change while any accepted read still waits for its frame.
  if (pending_ != 0) return MF_E_INVALIDREQUEST;
  StreamFormat wanted{};
  if (!ReadFormat(type, wanted)) return MF_E_INVALIDMEDIATYPE;
  const std::optional<StreamFormat> offered = Offered(wanted);
  if (!offered) return MF_E_INVALIDMEDIATYPE;
  IMFMediaType* copy = nullptr;
  MFCreateMediaType(&copy);
  // The stored type is the caller's own, while `format_` takes the offered format with its rate
  // filled in.
  type->CopyAllItems(copy);
  current_ = ComRef<IMFMediaType>::Adopt(copy);
  format_ = *offered;
  // Dropping the pool makes Frames build a new one in the new format on the next sample.
  frames_.reset();
  source_->UseCamera([this](UvcCamera& camera) {  // the stream starts again in the new format
    camera.StopCapture(this);
    return S_OK;
  });
  return S_OK;
}

// Example: wanted YUY2 640x480 with rate 0 matches a native MJPG 640x480 at 30/1, and comes back
// as YUY2 at 30/1; the subtype returned is always the wanted one.
std::optional<SourceReader::StreamFormat> SourceReader::Offered(StreamFormat wanted) const {
  const auto native = std::find_if(nativeFormats_.begin(), nativeFormats_.end(), [&](const StreamFormat& f) {
    return f.width == wanted.width && f.height == wanted.height && (wanted.rate == 0 || f.rate == wanted.rate) &&
           Converts(f.subtype, wanted.subtype);
  });
  if (native == nativeFormats_.end()) return std::nullopt;
  if (wanted.rate == 0) wanted.rate = native->rate;
  return wanted;
}

HRESULT SourceReader::ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                                 IMFSample** sample) {
  if (!ValidStream(stream)) return MF_E_INVALIDSTREAMNUMBER;
  // Only the asynchronous form is served: results go to the callback, so every out pointer must be
  // null.
  if (actualStream != nullptr || streamFlags != nullptr || timestamp != nullptr || sample != nullptr) {
    return E_INVALIDARG;
  }
  {
    std::lock_guard lock(mutex_);
    if (FAILED(error_)) return error_;
    // New reads are refused until the worker has reported every flush.
    if (!flushReports_.empty()) return MF_E_NOTACCEPTING;
    const HRESULT device = DeviceState();
    // Only a shut-down source refuses here; an unplugged camera still accepts the read, which then
    // completes with its failure through the callback.
    if (device == MF_E_SHUTDOWN) return device;
    // The read is counted at the index of the next completion, together with whether the device
    // has failed.
    const std::optional<Fault> fault = FaultOf({StreamCall::Kind::kReadSample, completed_, FAILED(device)});
    if (Refuses(fault)) return fault->code;
    // The first read takes the camera's stream; while another reader holds it, this reader is
    // denied.
    if (!Claim()) return E_ACCESSDENIED;
    ++pending_;
  }
  changed_.notify_one();  // outside the lock, so that the worker does not wake into a held lock
  return S_OK;
}

HRESULT SourceReader::Flush(DWORD stream) {
  if (!ValidStream(stream) && stream != MF_SOURCE_READER_ALL_STREAMS) return MF_E_INVALIDSTREAMNUMBER;
  {
    std::lock_guard lock(mutex_);
    if (FAILED(error_)) return error_;
    // Called only for its effects: a due unplug and fresh faults from the world.
    DeviceState();
    if (const std::optional<Fault> fault = FaultOf({StreamCall::Kind::kFlush, completed_}); Refuses(fault)) {
      return fault->code;
    }
    // Accepted reads are dropped without a completion; only the flush is reported.
    pending_ = 0;
    source_->UseCamera([this](UvcCamera& camera) {  // queued frames are discarded
      camera.DropCaptures(this);
      return S_OK;
    });
    // The count lets a worker waiting for a frame see that a flush came in meanwhile.
    ++flushes_;
    // A flush of all streams is reported with that value, any other as stream 0.
    flushReports_.push_back(stream == MF_SOURCE_READER_ALL_STREAMS ? stream : 0);
  }
  changed_.notify_one();
  return S_OK;
}

void SourceReader::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    changed_.wait(lock, [this] { return stopping_ || !flushReports_.empty() || pending_ != 0; });
    if (stopping_) return;
    // Pending flush reports go out before any further read completes.
    if (!flushReports_.empty()) {
      ReportFlush(lock);
    } else if (WaitForDueRequest(lock)) {
      CompleteRequest(lock);
    }
  }
}

void SourceReader::ReportFlush(std::unique_lock<std::mutex>& lock) {
  const DWORD stream = flushReports_.front();
  flushReports_.pop_front();  // reads are taken again from inside OnFlush
  lock.unlock();
  // The lock is open so that the callback can call back into the reader; the mutex is not
  // recursive.
  callback_->OnFlush(stream);
  lock.lock();
}

void SourceReader::CompleteRequest(std::unique_lock<std::mutex>& lock) {
  // Taken before Complete advances `completed_`, so the callback fault is counted at the same read
  // index.
  const uint32_t index = completed_;
  Completion completion = Complete();
  const std::optional<Fault> held = FaultOf({StreamCall::Kind::kCallback, index});
  lock.unlock();
  if (Is(held, FaultEffect::kHang)) held->Wait();  // the read already counts as completed meanwhile
  callback_->OnReadSample(completion.status, 0, completion.flags, completion.timestamp, completion.sample.Get());
  completion.sample = {};
  lock.lock();
}

bool SourceReader::WaitForDueRequest(std::unique_lock<std::mutex>& lock) {
  // A changed flush count after a wait means the request was flushed away.
  const uint64_t flushes = flushes_;
  const auto interrupted = [&] { return stopping_ || flushes_ != flushes; };
  VideoStream::Capture next{};
  // A camera that is gone or streams nothing for this reader completes the request at once, with its failure.
  if (SUCCEEDED(UseStream(&UvcCamera::NextCapture, next)) && next.time > Clock::now() &&
      changed_.wait_until(lock, next.time, interrupted)) {
    return false;
  }
  // Also reached when the frame's time has come or no capture is known, so that the failure
  // completes the request.
  const std::optional<Fault> fault = FaultOf({StreamCall::Kind::kFrame, completed_});
  if (Is(fault, FaultEffect::kHang)) {
    lock.unlock();  // calls go on while the frame is held
    fault->Wait();
    lock.lock();
    // After a hang the request completes only if no flush or release came while it was held.
    return !interrupted();
  }
  // A timeout never delivers the frame; the request stays until a flush or the release.
  if (!Is(fault, FaultEffect::kTimeout)) return true;
  changed_.wait(lock, interrupted);
  return false;
}

SourceReader::Completion SourceReader::Complete() {
  const HRESULT device = DeviceState();
  // Precedence of outcomes below: the reader's error, a failed device, a result fault, end of
  // stream without a sample, a failed take, then a real sample.
  const uint32_t index = completed_++;
  --pending_;
  Completion completion{S_OK, 0, 0, {}};
  VideoStream::Capture capture{};
  std::optional<Fault> fault;
  // The read fault is asked, and so counted in the plan, only while reader and device are healthy.
  if (SUCCEEDED(error_) && SUCCEEDED(device)) fault = FaultOf({StreamCall::Kind::kRead, index});
  const bool noSample = Is(fault, FaultEffect::kNoSample);
  if (FAILED(error_)) {
    completion.status = error_;
  } else if (FAILED(device)) {
    completion.status = device;
  } else if (Is(fault, FaultEffect::kResult)) {
    completion.status = fault->code;
  } else if (noSample && (fault->streamFlags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
    completion.flags = fault->streamFlags;
  } else if (const HRESULT taken = UseStream(&UvcCamera::TakeCapture, capture); FAILED(taken)) {
    completion.status = taken;
  } else {
    // The capture's presentation time, in 100 ns units; a stream tick marks a frame that never came.
    completion.timestamp = static_cast<LONGLONG>(capture.number - 1) * (Interval().count() / 100);
    // Any other no-sample fault still uses up the capture but hands over only its flags.
    if (noSample) {
      completion.flags = fault->streamFlags;
    } else {
      completion.sample = MakeSample(index, capture.number, completion.timestamp);
    }
  }
  // Every failure carries the error flag and becomes the reader's lasting error.
  if (FAILED(completion.status)) {
    completion.flags = MF_SOURCE_READERF_ERROR;
    error_ = completion.status;
  }
  DeviceState();  // the camera leaves right after its last frame
  return completion;
}

ComRef<IMFSample> SourceReader::MakeSample(uint32_t index, uint64_t counter, LONGLONG timestamp) {
  VideoFrame frame = Frames().Frame(counter);
  const auto length = static_cast<DWORD>(frame.length);
  auto buffer =
      ComRef<MediaBuffer>::Adopt(new MediaBuffer(std::move(frame.bytes), static_cast<DWORD>(frame.maxLength), length));
  // A short answer cuts the buffer's current length to the fault's bytes, never above the frame: a
  // 614,400-byte frame with 1,000 bytes gives 1,000.
  if (const std::optional<Fault> cut = FaultOf({StreamCall::Kind::kBuffer, index});
      Is(cut, FaultEffect::kShortAnswer)) {
    buffer->SetCurrentLength(std::min<DWORD>(cut->bytes, length));
  }
  if (const std::optional<Fault> lock = FaultOf({StreamCall::Kind::kLock, index}); Refuses(lock)) {
    buffer->FailLocks(lock->code);
  }
  auto sample = ComRef<Sample>::Adopt(new Sample);
  sample->AddBuffer(buffer.Get());
  sample->SetSampleTime(timestamp);
  if (const std::optional<Fault> conversion = FaultOf({StreamCall::Kind::kConvert, index}); Refuses(conversion)) {
    sample->FailConversion(conversion->code);
  }
  return ComRef<IMFSample>::Share(sample.Get());
}

// Built from `format_` on first use; SetCurrentMediaType clears it, so the pool always matches the
// current format.
FramePool& SourceReader::Frames() {
  if (!frames_) {
    frames_ = std::make_shared<FramePool>(FrameSource::For(format_.subtype, format_.width, format_.height));
  }
  return *frames_;
}

HRESULT SourceReader::DeviceState() {
  return source_->UseCamera([this](UvcCamera& camera) {
    // The unplug fault is counted at the next completion's index; when the camera leaves,
    // `faults_` is not refreshed.
    const bool unplugged = Is(FaultOf({StreamCall::Kind::kPresence, completed_}), FaultEffect::kUnplug);
    if (unplugged && camera.Port().Left(camera)) return MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
    faults_ = camera.StreamFaults();
    return S_OK;
  });
}

bool SourceReader::Claim() {
  bool held = true;  // a camera that has left has nobody else to stream it
  source_->UseCamera([&](UvcCamera& camera) {
    // The stream runs at the current format's interval with its size and the subtype's first
    // field.
    held = camera.ClaimStream(this, source_.Get(), Interval(),
                              {format_.width, format_.height, format_.subtype.Data1, {}, {}});
    return S_OK;
  });
  return held;
}

// One path for both NextCapture and TakeCapture, picked by member pointer.
HRESULT SourceReader::UseStream(HRESULT (UvcCamera::*request)(const void*, VideoStream::Capture&),
                                VideoStream::Capture& capture) {
  return source_->UseCamera([&](UvcCamera& camera) { return (camera.*request)(this, capture); });
}

bool SourceReader::HeldByOther() {
  bool other = false;
  source_->UseCamera([&](UvcCamera& camera) {
    other = camera.StreamHeldByOther(this);
    return S_OK;
  });
  return other;
}

uint32_t SourceReader::NativeTypeCount() const {
  const auto listed = static_cast<uint32_t>(camera_.mediaTypes.size());
  // Zero when nothing is listed, otherwise never fewer than the listed types.
  return listed == 0 ? 0 : std::max(listed, camera_.nativeTypeCount);
}

const SimMediaType& SourceReader::NativeType(uint32_t index) const {
  // The modulo repeats the list for indexes past its end; callers reach this only with a non-empty
  // list.
  return camera_.mediaTypes[index % camera_.mediaTypes.size()];
}

std::optional<Fault> SourceReader::FaultOf(const StreamCall& call) {
  // With no plan every call meets no fault.
  return faults_ ? faults_->Next(call) : std::nullopt;
}

std::chrono::nanoseconds SourceReader::Interval() const {
  // A rate with a zero numerator falls back to 30/1; for 30000/1001 the interval is 1e9 * 1001 /
  // 30000 = 33,366,666 ns.
  const uint64_t rate = format_.rate >> 32 == 0 ? kDefaultRate : format_.rate;
  return std::chrono::nanoseconds(1'000'000'000ull * static_cast<uint32_t>(rate) / (rate >> 32));
}

}  // namespace winsim

HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes* attributes,
                                            IMFSourceReader** reader) {
  if (source == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  // Only the simulated media source can be read.
  auto* simulated = dynamic_cast<winsim::MediaSource*>(source);
  if (simulated == nullptr) return E_INVALIDARG;
  IMFSourceReaderCallback* callback = nullptr;
  if (attributes == nullptr ||
      FAILED(attributes->GetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, IID_IMFSourceReaderCallback,
                                    reinterpret_cast<void**>(&callback)))) {
    return E_NOTIMPL;  // only the asynchronous reader is simulated
  }
  // GetUnknown gave the callback with a reference, which the reader now holds.
  auto held = winsim::ComRef<IMFSourceReaderCallback>::Adopt(callback);
  UINT32 leavesSourceRunning = FALSE;
  // A missing attribute leaves FALSE, so by default releasing the reader shuts the source down.
  attributes->GetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, &leavesSourceRunning);
  winsim::SimCamera camera;
  // The camera description is copied while the source still has its camera; a source without one
  // fails the creation.
  const HRESULT hr = simulated->UseCamera([&](winsim::UvcCamera& found) {
    camera = found.Description();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  *reader = new winsim::SourceReader(winsim::ComRef<winsim::MediaSource>::Share(simulated), std::move(camera),
                                     std::move(held), leavesSourceRunning == FALSE);
  return S_OK;
}
