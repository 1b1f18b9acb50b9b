// The callback through which the asynchronous source reader hands over samples.
#include "SourceReaderCB.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <mferror.h>
#include <shlwapi.h>

#include "ComHeld.h"
#include "core/Logger.h"

namespace {

constexpr HRESULT kStatusNoSample = S_FALSE;

// The length of one frame of `format`, or 0 where the SDK knows no bound (compressed frames).
int64_t FrameLengthOf(const ZkFormat& format) {
  const int64_t pixels = int64_t{format.width} * format.height;
  switch (format.format) {
    case ZK_IMAGE_FORMAT_YUY2:
    case ZK_IMAGE_FORMAT_UYVY: return pixels * 2;
    case ZK_IMAGE_FORMAT_NV12: return pixels * 3 / 2;
    default: return 0;
  }
}

// Marks the reader's thread as delivering, from Set to the object's end.
class DeliveryMark {
 public:
  explicit DeliveryMark(std::atomic<bool>& flag) : flag(flag) {}
  ~DeliveryMark() {
    if (set) flag = false;
  }
  DeliveryMark(const DeliveryMark&) = delete;
  DeliveryMark& operator=(const DeliveryMark&) = delete;
  void Set() { flag = set = true; }

 private:
  std::atomic<bool>& flag;
  bool set = false;
};

}  // namespace

SourceReaderCB::SourceReaderCB(HANDLE event) : event(event) { InitializeCriticalSection(&lock); }

SourceReaderCB::~SourceReaderCB() { DeleteCriticalSection(&lock); }

HRESULT SourceReaderCB::QueryInterface(REFIID riid, void** object) {
  static const QITAB interfaces[] = {
      {&IID_IMFSourceReaderCallback, OFFSETOFCLASS(IMFSourceReaderCallback, SourceReaderCB)},
      {nullptr, 0},
  };
  return QISearch(this, interfaces, riid, object);
}

ULONG SourceReaderCB::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG SourceReaderCB::Release() {
  const LONG left = --refCount;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// The event is set inside the section, so that a format set drops the frame and the wake together. The lines come
// after the section, so that a log callback may ask the camera for the frame. They wait for the log, so the callback
// counts as delivering while they are written. A read completed for a callback whose waits have ended stores nothing
// and writes no line.
HRESULT SourceReaderCB::OnReadSample(HRESULT status, DWORD, DWORD streamFlags, LONGLONG, IMFSample* sample) {
  if (waitsEnded) return S_OK;
  DeliveryMark delivery(delivering);  // cleared after the lines
  DeferredLines lines;
  EnterCriticalSection(&lock);
  if (++readsCompleted <= dropThrough) {  // asked before the format changed
    LeaveCriticalSection(&lock);
    return S_OK;
  }
  if (FAILED(status)) {
    // Written to standard output as bytes: this platform's stdout takes one orientation, and the text is ASCII.
    std::printf("Source Reader error: 0x%X\n", static_cast<unsigned>(status));
    m_hrStatus = status;
  } else if (sample == nullptr) {
    m_hrStatus = kStatusNoSample;
  } else {
    StoreSample(sample);
  }
  if ((streamFlags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) answerEndsStream = true;
  answerReady = true;
  SetEvent(event.get());
  LeaveCriticalSection(&lock);
  if (lines.Any()) {
    delivery.Set();
    if (waitsEnded) lines.Discard();  // read after the mark is set: EndWaits' caller sees one or the other
  }
  return S_OK;
}

void SourceReaderCB::StoreSample(IMFSample* sample) {
  const DWORD expectedLength = static_cast<DWORD>(format.width) * format.height * 2;
  IMFMediaBuffer* rawBuffer = nullptr;
  m_hrStatus = sample->ConvertToContiguousBuffer(&rawBuffer);
  if (FAILED(m_hrStatus)) return;
  const ComHeld<IMFMediaBuffer> buffer(rawBuffer);
  DWORD maxLength = 0;
  buffer->GetMaxLength(&maxLength);
  if (maxLength != expectedLength) {
    LogDebugAt("SourceReaderCB::OnReadSample", "Buffer size is not correct! Buffer Size: {}, Expected Size: {}",
               maxLength, expectedLength);
  }
  BYTE* data = nullptr;
  DWORD currentLength = 0;
  m_hrStatus = buffer->Lock(&data, nullptr, &currentLength);
  if (FAILED(m_hrStatus)) return;
  m_hrStatus = KeepFrame(data, currentLength);
  buffer->Unlock();
}

HRESULT SourceReaderCB::KeepFrame(const BYTE* data, DWORD length) {
  // An allocation failure must not escape onto the platform's media thread: it becomes the read status.
  try {
    frame.assign(data, data + length);
  } catch (const std::bad_alloc&) {
    framePresent = false;
    return E_OUTOFMEMORY;
  }
  framePresent = true;
  return S_OK;
}

HRESULT SourceReaderCB::OnFlush(DWORD) { return S_OK; }

HRESULT SourceReaderCB::OnEvent(DWORD, IMFMediaEvent*) { return S_OK; }

void SourceReaderCB::SetFormat(const ZkFormat& newFormat) {
  EnterCriticalSection(&lock);
  format = newFormat;
  framePresent = false;
  m_hrStatus = S_OK;
  answerReady = false;
  answerEndsStream = false;
  dropThrough = readsAsked;
  ++formatSets;
  ResetEvent(event.get());
  LeaveCriticalSection(&lock);
}

uint64_t SourceReaderCB::FormatSets() {
  EnterCriticalSection(&lock);
  const uint64_t sets = formatSets;
  LeaveCriticalSection(&lock);
  return sets;
}

void SourceReaderCB::ReadAsked() {
  EnterCriticalSection(&lock);
  ++readsAsked;
  LeaveCriticalSection(&lock);
}

HRESULT SourceReaderCB::WaitForSample(uint32_t timeoutMs, int* endOfStreamOut, uint64_t callFormatSets) {
  *endOfStreamOut = 0;
  // Read without the section, which the reader's thread may hold while it stores a frame.
  if (waitsEnded) return E_PENDING;
  const DWORD waited = WaitForSingleObject(event.get(), timeoutMs);
  if (waited == WAIT_TIMEOUT) return E_PENDING;
  if (waited != WAIT_OBJECT_0) {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
  }
  EnterCriticalSection(&lock);
  HRESULT result = E_PENDING;
  if (!waitsEnded && answerReady && formatSets == callFormatSets) {
    answerReady = false;
    ResetEvent(event.get());  // a wake passed on by a call that a set overtook has no answer left behind it
    if (std::exchange(answerEndsStream, false)) endOfStream = 1;
    *endOfStreamOut = endOfStream;
    result = m_hrStatus;
  } else if (waitsEnded || answerReady) {
    SetEvent(event.get());  // the auto-reset event woke one waiter: pass the wake on to the next
  }
  LeaveCriticalSection(&lock);
  return result;
}

void SourceReaderCB::EndWaits() {
  EnterCriticalSection(&lock);
  waitsEnded = true;
  LeaveCriticalSection(&lock);
  SetEvent(event.get());
}

bool SourceReaderCB::DeliveringAfterEnd() const { return waitsEnded && delivering; }

int SourceReaderCB::GetImageSample(uint8_t* buffer, int* size, uint64_t callFormatSets) {
  const DeferredLines lines;  // after the section
  EnterCriticalSection(&lock);
  constexpr const char* tag = "SourceReaderCB::GetImageSample";
  int result = -1;
  const auto frameLength = static_cast<int32_t>(frame.size());
  const bool capacityGiven = size != nullptr && *size > 0;
  const int64_t formatLength = FrameLengthOf(format);
  if (buffer == nullptr || !framePresent) {
    LogErrorAt(tag, "GetImageSample FAILED, imgData or sampleData is nullptr");
  } else if (formatSets != callFormatSets) {
    LogErrorAt(tag, "GetImageSample FAILED, the format was set during the call");
  } else if (frameLength <= 0) {
    LogErrorAt(tag, "GetImageSample FAILED, raw_size <= 0");
  } else if (capacityGiven && frameLength > *size) {
    LogErrorAt(tag, "GetImageSample FAILED, the frame of {} bytes exceeds the buffer of {} bytes", frameLength, *size);
    framePresent = false;
  } else if (!capacityGiven && formatLength > 0 && frameLength > formatLength) {
    LogErrorAt(tag, "GetImageSample FAILED, the frame of {} bytes exceeds one frame of the format, {} bytes",
               frameLength, formatLength);
    framePresent = false;
  } else {
    std::memcpy(buffer, frame.data(), frame.size());
    if (size != nullptr) *size = frameLength;
    framePresent = false;
    result = 0;
  }
  LeaveCriticalSection(&lock);
  return result;
}

int SourceReaderCB::GetResultStatus() {
  EnterCriticalSection(&lock);
  const HRESULT status = m_hrStatus;
  LeaveCriticalSection(&lock);
  constexpr const char* tag = "SourceReaderCB::GetResultStatus";
  if (status == MF_E_HW_MFT_FAILED_START_STREAMING) {
    constexpr int result = ZK_CAPTURE_RESULT_IN_USE;
    LogErrorAt(tag, "MF_E_HW_MFT_FAILED_START_STREAMING: ZR_ERROR={}", result);
    return result;
  }
  if (status == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED) {
    constexpr int result = ZK_CAPTURE_RESULT_NO_DEVICE;
    LogErrorAt(tag, "MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: ZR_ERROR={}", result);
    return result;
  }
  constexpr int result = ZK_CAPTURE_RESULT_ERROR;
  LogErrorAt(tag, "m_hrStatus=0x{:08X}, ZR_ERROR={}", static_cast<uint32_t>(status), result);
  return result;
}
