// The camera's frame source over an asynchronous Media Foundation source reader.
#include "UVCCameraStreamerWin.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <mfapi.h>
#include <mferror.h>

#include "MediaTypeText.h"
#include "ScopedHandle.h"
#include "WideToUtf8.h"
#include "core/Logger.h"

namespace {

// How long StartStreaming waits for the answer to its first read before it gives up.
constexpr uint32_t kStartWaitMs = 2500;
// Example: native types 0 to 255 are listed, and a 257th type makes GetFormatList stop with a
// warning and return 0.
constexpr DWORD kMaxFormats = 256;  // mediatypeIdx is 8 bits wide

// The system's text for `hr` without its line break, or "Unknown error 0x..." when it has none.
std::string ErrorMessage(HRESULT hr) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    char unknown[32];
    // When the system has no text for the code, it is printed as unsigned hexadecimal.
    std::snprintf(unknown, sizeof unknown, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    return unknown;
  }
  std::string message(text, length);
  // The buffer came from FORMAT_MESSAGE_ALLOCATE_BUFFER, so LocalFree releases it once it has been
  // copied.
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Refusals that mean another application holds the camera (or took it away).
bool IsInUseCode(HRESULT hr) {
  return hr == E_ACCESSDENIED || hr == MF_E_INVALIDREQUEST || hr == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
}

// A null name marks a format that SetFormat refuses with -1 before it takes any lock.
const char* FormatName(ZK_IMAGE_FORMAT format) {
  switch (format) {
    case ZK_IMAGE_FORMAT_YUY2: return "YUY2";
    case ZK_IMAGE_FORMAT_UYVY: return "UYVY";
    case ZK_IMAGE_FORMAT_NV12: return "NV12";
    case ZK_IMAGE_FORMAT_MJPG: return "MJPG";
    default: return nullptr;
  }
}

const GUID& VideoSubtype(ZK_IMAGE_FORMAT format) {
  switch (format) {
    case ZK_IMAGE_FORMAT_YUY2: return MFVideoFormat_YUY2;
    case ZK_IMAGE_FORMAT_NV12: return MFVideoFormat_NV12;
    case ZK_IMAGE_FORMAT_MJPG: return MFVideoFormat_MJPG;
    // Only the four formats that FormatName names get past SetFormat, so UYVY is the one left for
    // the default.
    default: return MFVideoFormat_UYVY;
  }
}

// 0 when native type 0 can be read, else -2 (the camera is held elsewhere) or -1.
int ProbeInUse(IMFSourceReader* reader) {
  constexpr const char* tag = "UVCCameraStreamerWin::StartStreaming";
  ComHeld<IMFMediaType> type;
  const HRESULT hr = reader->GetNativeMediaType(0, 0, Out(type));
  if (SUCCEEDED(hr)) return 0;
  // This line is logged for every failure; only the in-use codes add the second line and give -2.
  LogErrorAt(tag, "Camera may be in use by another application, errMsg = {}", ErrorMessage(hr));
  if (!IsInUseCode(hr)) return -1;
  LogErrorAt(tag, "Camera is being used by another application");
  return -2;
}

// The result of a frame request the reader refused.
int RefusedFrameRequest(HRESULT hr) {
  constexpr const char* tag = "UVCCameraStreamerWin::ProcessSamples";
  LogErrorAt(tag, "ReadSample failed in ProcessSamples, errMsg = {}", ErrorMessage(hr));
  if (hr == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED) {
    LogErrorAt(tag, "Video recording device invalidated - camera may be disconnected or taken by another app");
    return -2;
  }
  if (hr == MF_E_INVALIDREQUEST || hr == E_ACCESSDENIED) {
    LogErrorAt(tag, "Camera access denied or invalid request - camera may be in use");
    return -2;
  }
  // Any other refusal returns the HRESULT itself, which is negative.
  return hr;
}

// SetFormat and ReapplyFormat rely on readerParts being set in any state this accepts.
bool HasReader(StreamerState state) { return state != StreamerState::kNoReader && state != StreamerState::kClosed; }

}  // namespace

UVCCameraStreamerWin::UVCCameraStreamerWin(ZkDeviceInfo info, IMFActivate* device)
    : CameraStreamer(info), control(std::make_shared<UVCCameraControlWin>(info)), activate(ShareCom(device)) {
  const HRESULT hr = InitVideoDevice(activate.get());
  // The state becomes kOpen only when the reader was built.
  if (hr < 0) {
    LogErrorAt("UVCCameraStreamerWin::UVCCameraStreamerWin", "Failed to initialize video device");
    return;
  }
  std::lock_guard lock(readerMutex);
  state = StreamerState::kOpen;
}

UVCCameraStreamerWin::~UVCCameraStreamerWin() { Close(); }

bool UVCCameraStreamerWin::IsInitialized() const { return HasReader(State()); }

StreamerState UVCCameraStreamerWin::State() const {
  std::lock_guard lock(readerMutex);
  return state;
}

std::shared_ptr<CameraControl> UVCCameraStreamerWin::GetCameraControl() { return control; }

HRESULT UVCCameraStreamerWin::InitVideoDevice(IMFActivate* device) {
  constexpr const char* tag = "UVCCameraStreamerWin::InitVideoDevice";
  // An auto-reset event that is handed to the callback. If the callback cannot be made, the
  // ScopedHandle still closes it.
  ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!event) return HRESULT_FROM_WIN32(GetLastError());
  ComHeld<IMFAttributes> attributes;
  HRESULT hr = MFCreateAttributes(Out(attributes), 1);
  if (FAILED(hr)) return hr;
  ComHeld<SourceReaderCB> callback(new (std::nothrow) SourceReaderCB(event.get()));
  if (!callback) return E_OUTOFMEMORY;
  event.release();  // the callback owns it now
  hr = attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.get());
  if (FAILED(hr)) {
    LogErrorAt(tag, "SetUnknown FAILED, errMsg = {}", ErrorMessage(hr));
    return hr;
  }
  ComHeld<IMFMediaSource> source;
  // A null activation object fails with E_POINTER before any activation is tried.
  hr = device != nullptr ? device->ActivateObject(IID_IMFMediaSource, Out(source)) : E_POINTER;
  if (FAILED(hr)) {
    LogErrorAt(tag, "ActivateObject FAILED, errMsg = {}", ErrorMessage(hr));
    return hr;
  }
  ComHeld<IMFSourceReader> reader;
  hr = MFCreateSourceReaderFromMediaSource(source.get(), attributes.get(), Out(reader));
  if (FAILED(hr)) {
    LogErrorAt(tag, "CreateSourceReaderFromMediaSource FAILED, errMsg = {}", ErrorMessage(hr));
    return hr;
  }
  std::shared_ptr<HeldReader> parts;
  try {
    // One shared bundle keeps the source, reader and callback alive for as long as any session
    // copy holds it.
    parts = std::make_shared<HeldReader>(std::move(source), std::move(reader), std::move(callback));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // the platform objects made go with this call, as after an earlier failure
  }
  // The control gets the source before the reader is published. StopStreaming calls this under the
  // control mutex, as SetMediaSource requires.
  control->SetMediaSource(parts->source.get());
  std::lock_guard lock(readerMutex);
  readerParts = std::move(parts);
  return hr;
}

int UVCCameraStreamerWin::GetFormatList(std::vector<ZkFormat>& formats) {
  // The list is cleared first. If a type fails after some were read, that HRESULT is returned and
  // the earlier entries are kept.
  formats.clear();
  // The session's shared pointer keeps the reader alive for the whole loop, even if a stop
  // replaces it in the meantime.
  const ReaderSession session = Session();
  IMFSourceReader* const reader = session.Reader();
  if (!reader) return -1;
  for (DWORD i = 0;; ++i) {
    ComHeld<IMFMediaType> type;
    const HRESULT hr = reader->GetNativeMediaType(0, i, Out(type));
    if (hr == MF_E_NO_MORE_TYPES) return 0;
    if (FAILED(hr)) return hr;
    if (i == kMaxFormats) {
      LogWarnAt("UVCCameraStreamerWin::GetFormatList", "More than {} native media types, listing the first {}",
                kMaxFormats, kMaxFormats);
      return 0;
    }
    const std::wstring text = MediaTypeToString(type.get());
    ZkFormat format = ParseZrFormatInfo(text);
    // The index is kept so that SetFormat can ask for the same native type again.
    format.mediatypeIdx = static_cast<uint8_t>(i);
    formats.push_back(format);
    LogTraceAt("UVCCameraStreamerWin::GetFormatList", "Descrpition: {}", WideToUtf8(text));
  }
}

int UVCCameraStreamerWin::SetFormat(ZkFormat format) {
  constexpr const char* tag = "UVCCameraStreamerWin::SetFormat";
  const char* name = FormatName(format.format);
  if (name == nullptr) return -1;
  const DeferredLines lines;  // after the lock: a log callback may ask the streamer
  std::lock_guard lock(readerMutex);
  if (!HasReader(state)) {
    LogErrorAt(tag, "VideoReader is NULL, cannot set format");
    return -1;
  }
  LogDebugAt(tag, "ConfigureDecoder: format: {}", name);
  // On failure neither currentFormat nor the state changes.
  if (ConfigureDecoder(readerParts->reader.get(), 0, format) != 0) return -1;
  // Kept so that a stop can apply it to the rebuilt reader.
  currentFormat = format;
  readerParts->callback->SetFormat(format);  // drops what reads asked before bring
  // The next call asks a read of the new format rather than wait for the old one's answer.
  if (state == StreamerState::kOpen || state == StreamerState::kStartTimedOut) state = StreamerState::kFormatSet;
  // A read in flight belongs to the old format; kStreaming makes the next frame call ask for its
  // own.
  if (state == StreamerState::kReading) state = StreamerState::kStreaming;
  return 0;
}

HRESULT UVCCameraStreamerWin::ConfigureDecoder(IMFSourceReader* reader, DWORD stream, const ZkFormat& format) {
  constexpr const char* tag = "UVCCameraStreamerWin::ConfigureDecoder";
  LogTraceAt(tag, "GetNativeMediaType MediaType: {}", format.mediatypeIdx);
  ComHeld<IMFMediaType> native;
  HRESULT hr = reader->GetNativeMediaType(stream, format.mediatypeIdx, Out(native));
  if (FAILED(hr)) return hr;
  ComHeld<IMFMediaType> type;
  hr = MFCreateMediaType(Out(type));
  if (FAILED(hr)) return hr;
  GUID major{};
  hr = native->GetGUID(MF_MT_MAJOR_TYPE, &major);
  // The new type copies only the native major type, plus the subtype chosen from the requested
  // format.
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, major);
  if (FAILED(hr)) return hr;
  const GUID* subtype = major == MFMediaType_Video   ? &VideoSubtype(format.format)
                        : major == MFMediaType_Audio ? &MFAudioFormat_PCM
                                                     : nullptr;
  // For a major type that is neither video nor audio, nothing is set on the reader, yet S_OK is
  // returned.
  if (subtype == nullptr) return S_OK;
  hr = type->SetGUID(MF_MT_SUBTYPE, *subtype);
  if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, format.width, format.height);
  UINT32 width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = MFGetAttributeSize(native.get(), MF_MT_FRAME_SIZE, &width, &height);
  if (FAILED(hr)) return hr;
  // The native type at mediatypeIdx must have the requested size. Example: index 3, native at
  // 1280x720, with a 640x480 request gives -1.
  if (width != format.width || height != format.height) {
    LogErrorAt(tag, "SetFrameSize Fail!");
    return -1;
  }
  UINT64 rate = 0;
  // The frame rate comes from the native type, not from the request.
  hr = native->GetUINT64(MF_MT_FRAME_RATE, &rate);
  if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_RATE, rate);
  if (FAILED(hr)) return hr;
  return reader->SetCurrentMediaType(stream, nullptr, type.get());
}

int UVCCameraStreamerWin::StartStreaming() {
  constexpr const char* tag = "UVCCameraStreamerWin::StartStreaming";
  const ReaderSession session = Session();
  if (!HasReader(session.state)) {
    LogErrorAt(tag, "VideoReader is NULL, cannot start streaming");
    return -1;
  }
  // kOpen means no format was set, so the start is refused before anything is asked of the reader.
  if (session.state == StreamerState::kOpen) {
    LogErrorAt(tag, "Format not initialized, please call ZkSetFormat first");
    return -1;
  }
  if (const int inUse = ProbeInUse(session.Reader()); inUse != 0) return inUse;
  uint64_t formatSets = 0;  // the start hands out no frame: the answer of a read asked after a set will do
  // With start set, RequestSample moves kFormatSet to kStreaming and then asks for the read; a
  // refusal returns the state to kFormatSet.
  const HRESULT requested = RequestSample(session, true, StreamerState::kFormatSet, &formatSets);
  if (FAILED(requested)) {
    LogErrorAt(tag, "ReadSample failed, errMsg = {}", ErrorMessage(requested));
    if (!IsInUseCode(requested)) return requested;
    LogErrorAt(tag, "Camera is being used by another application during ReadSample");
    return -2;
  }
  int endOfStream = 0;
  const HRESULT waited = session.Callback()->WaitForSample(kStartWaitMs, &endOfStream, formatSets);
  const bool delivered = SUCCEEDED(waited) && endOfStream == 0;
  // E_PENDING marks an unanswered wait. CompleteWait turns the outcome into the next state, for
  // example kStartTimedOut when the 2500 ms run out.
  CompleteWait(session, formatSets, waited != E_PENDING, !delivered, true);
  if (delivered) return 0;  // the frame stays in the callback
  LogErrorAt(tag, "Wait for sample failed or EOS reached");
  return waited < 0 ? waited : -1;  // a read that ended the stream may carry a success status: still no start
}

int UVCCameraStreamerWin::GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  constexpr const char* tag = "UVCCameraStreamerWin::GetImage";
  int length = 0;
  // A null or non-positive size gives a capacity of 0, and *size is written only on success.
  const int result = ProcessSamples(buffer, size != nullptr && *size > 0 ? *size : 0, timeoutMs, &length);
  if (result != 0) {
    LogDebugAt(tag, "GetImage FAILED, ret = {}", result);
    return result;
  }
  LogTraceAt(tag, "Raw data size: {}", length);
  if (size != nullptr) *size = length;
  return 0;
}

int UVCCameraStreamerWin::ProcessSamples(uint8_t* buffer, int capacity, uint16_t timeoutMs, int* length) {
  constexpr const char* tag = "UVCCameraStreamerWin::ProcessSamples";
  const ReaderSession session = Session();
  if (!HasReader(session.state)) {
    LogErrorAt(tag, "VideoReader is NULL in ProcessSamples");
    // Returns -3 without a reader or before a format is set; these checks use the session's
    // snapshot of the state.
    return -3;
  }
  if (session.state == StreamerState::kOpen) {
    LogErrorAt(tag, "Format not initialized, please call ZkSetFormat first");
    return -3;
  }
  uint64_t asked = 0;
  // A frame call whose read is refused moves the state to kHeld. When a read is already
  // outstanding, no new one is asked and the wait takes that read's answer.
  const HRESULT requested = RequestSample(session, false, StreamerState::kHeld, &asked);
  if (FAILED(requested)) return RefusedFrameRequest(requested);
  try {
    // The buffer may be sized for the format current when the call began: a call that a set overtook takes no frame.
    int endOfStream = 0;
    const HRESULT waited = session.Callback()->WaitForSample(timeoutMs, &endOfStream, session.formatSets);
    const bool delivered = SUCCEEDED(waited) && endOfStream == 0;
    CompleteWait(session, asked, waited != E_PENDING, !delivered, false);
    if (delivered) {
      *length = capacity;
      return session.Callback()->GetImageSample(buffer, length, session.formatSets);
    }
    LogTraceAt(tag, "Wait Sample Image Timeout {} ms", timeoutMs);
    // On a timeout or a failure, the callback's stored status is the result.
    return session.Callback()->GetResultStatus();
  } catch (const std::exception& error) {
    LogErrorAt(tag, "Get Buffer... FAIL.\n{}", error.what());
    // An exception counts as an answered, failed wait, so the state becomes kHeld.
    CompleteWait(session, asked, true, true, false);
    return -3;
  }
}

// The reader is torn down and rebuilt under the control's lock, so no control request meets it half-built. The
// lines and the release of the old reader come after the lock, so a log callback may use the camera.
int UVCCameraStreamerWin::StopStreaming() {
  std::shared_ptr<HeldReader> released;
  const DeferredLines lines;
  std::lock_guard controlLock(control->ControlMutex());
  // State() takes readerMutex while the control mutex is held: the control lock first and the
  // reader lock second, as in Close.
  if (State() == StreamerState::kClosed) {
    LogErrorAt("UVCCameraStreamerWin::StopStreaming", "Streamer is closed");
    return -1;
  }
  // Raising the generation makes calls that already hold a session skip their state changes, and
  // the old reader is flushed.
  released = TearDownReader(true, StreamerState::kNoReader);
  activate->ShutdownObject();
  // If the rebuild fails, the state stays kNoReader, so later calls find no reader.
  if (InitVideoDevice(activate.get()) != 0) {
    LogErrorAt("UVCCameraStreamerWin::StopStreaming", "Failed to reinitialize VideoDevice");
    return -1;
  }
  // Gives kFormatSet when the last format still applies, else kOpen. So a start after a stop needs
  // no new SetFormat unless reapplying fails.
  const StreamerState rebuilt = ReapplyFormat();
  std::lock_guard lock(readerMutex);
  state = rebuilt;
  return 0;
}

void UVCCameraStreamerWin::Close() {
  std::shared_ptr<HeldReader> released;
  std::lock_guard controlLock(control->ControlMutex());
  // Repeated calls return here, and kClosed is final: StopStreaming refuses afterwards. No flush
  // is done on this path.
  if (State() == StreamerState::kClosed) return;
  released = TearDownReader(false, StreamerState::kClosed);
  activate->ShutdownObject();  // the next activation makes a fresh source
}

UVCCameraStreamerWin::ReaderSession UVCCameraStreamerWin::Session() const {
  std::lock_guard lock(readerMutex);
  // A snapshot taken under one lock; FormatSets is 0 when there is no reader.
  return {readerParts, state, generation, readerParts ? readerParts->callback->FormatSets() : 0};
}

HRESULT UVCCameraStreamerWin::RequestSample(const ReaderSession& session, bool start, StreamerState onRefusal,
                                            uint64_t* formatSets) {
  std::lock_guard lock(readerMutex);
  // A session from before a teardown asks for nothing and leaves *formatSets as the caller set it.
  if (session.generation != generation) return S_OK;
  *formatSets = session.Callback()->FormatSets();
  if (start && state == StreamerState::kFormatSet) state = StreamerState::kStreaming;
  // A timed-out start's read is still outstanding, so a new start waits on it rather than asking
  // for another.
  if (start && state == StreamerState::kStartTimedOut) state = StreamerState::kReading;
  // Only kStreaming asks for a new read; in other states the caller waits on whatever read was
  // asked before.
  if (state != StreamerState::kStreaming) return S_OK;
  const HRESULT hr =
      session.Reader()->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
  if (SUCCEEDED(hr)) session.Callback()->ReadAsked();
  state = SUCCEEDED(hr) ? StreamerState::kReading : onRefusal;
  return hr;
}

void UVCCameraStreamerWin::CompleteWait(const ReaderSession& session, uint64_t formatSets, bool answered, bool failed,
                                        bool start) {
  std::lock_guard lock(readerMutex);
  // Nothing changes for a stale session, a missing reader or kOpen.
  if (session.generation != generation || !HasReader(state) || state == StreamerState::kOpen) return;
  if (session.Callback()->FormatSets() != formatSets) {
    // The set dropped the start's read: the start got no frame, and leaves no stream, as when it gave up before the
    // set.
    if (start && state == StreamerState::kStreaming) state = StreamerState::kFormatSet;
    return;
  }
  if (!answered) {
    // A start that timed out leaves its read outstanding and marks it kStartTimedOut. An
    // unanswered frame call leaves kReading, so the next call waits on the same read.
    if (start && state == StreamerState::kReading) state = StreamerState::kStartTimedOut;
  } else if (!failed) {
    if (state == StreamerState::kReading) state = StreamerState::kStreaming;
    // A late answer to a timed-out start's read returns the state to kFormatSet, so the next start
    // asks afresh.
    if (state == StreamerState::kStartTimedOut) state = StreamerState::kFormatSet;
  } else if (start) {
    if (state == StreamerState::kReading) state = StreamerState::kFormatSet;  // a start without a frame
  } else {
    // A failed frame call parks the stream in kHeld, and RequestSample asks for no read from
    // there.
    state = StreamerState::kHeld;
  }
}

std::shared_ptr<HeldReader> UVCCameraStreamerWin::TearDownReader(bool flush, StreamerState next) {
  std::unique_lock lock(readerMutex);
  // State and generation change under the lock. The callback's waits are ended and the reader is
  // flushed after the lock is released.
  state = next;
  ++generation;
  std::shared_ptr<HeldReader> parts = std::move(readerParts);
  lock.unlock();
  if (!parts) return parts;
  parts->callback->EndWaits();
  // Close skips the flush; the caller releases the returned parts after its own locks.
  if (!flush) return parts;
  parts->callback->OnFlush(0);
  const HRESULT hr = parts->reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  if (FAILED(hr)) {
    LogErrorAt("UVCCameraStreamerWin::StopStreaming", "Flush VideoReader failed, errMsg = {}", ErrorMessage(hr));
  }
  return parts;
}

StreamerState UVCCameraStreamerWin::ReapplyFormat() {
  const DeferredLines lines;
  std::lock_guard lock(readerMutex);
  // Without a stored format, the rebuilt reader waits for SetFormat.
  if (currentFormat.format == ZK_IMAGE_FORMAT_NONE) return StreamerState::kOpen;
  const HRESULT hr = ConfigureDecoder(readerParts->reader.get(), 0, currentFormat);
  if (hr == 0) {
    readerParts->callback->SetFormat(currentFormat);
    return StreamerState::kFormatSet;
  }
  // A format the new reader rejects is forgotten, so StartStreaming refuses until SetFormat
  // succeeds.
  currentFormat = {};
  LogWarnAt("UVCCameraStreamerWin::StopStreaming", "Format cannot be set on the new VideoReader, errMsg = {}",
            ErrorMessage(hr));
  return StreamerState::kOpen;
}
