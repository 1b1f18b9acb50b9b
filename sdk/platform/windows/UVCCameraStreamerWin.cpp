// The camera's frame source over an asynchronous Media Foundation source reader.
#include "UVCCameraStreamerWin.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include <mfapi.h>
#include <mferror.h>

#include "Logger.h"
#include "MediaTypeText.h"
#include "WideToUtf8.h"

namespace {

constexpr uint32_t kStartWaitMs = 2500;
constexpr DWORD kMaxFormats = 256;  // mediatypeIdx is 8 bits wide

// The system's text for `hr` without its line break, or "Unknown error 0x..." when it has none.
std::string ErrorMessage(HRESULT hr) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    return unknown;
  }
  std::string message(text, length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Refusals that mean another application holds the camera (or took it away).
bool IsInUseCode(HRESULT hr) {
  return hr == E_ACCESSDENIED || hr == MF_E_INVALIDREQUEST || hr == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
}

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
    default: return MFVideoFormat_UYVY;
  }
}

// 0 when native type 0 can be read, else -2 (the camera is held elsewhere) or -1.
int ProbeInUse(IMFSourceReader* reader) {
  constexpr const char* tag = "UVCCameraStreamerWin::StartStreaming";
  IMFMediaType* type = nullptr;
  const HRESULT hr = reader->GetNativeMediaType(0, 0, &type);
  if (SUCCEEDED(hr)) {
    type->Release();
    return 0;
  }
  LogError("[{}][{}] Camera may be in use by another application, errMsg = {}", tag, __LINE__, ErrorMessage(hr));
  if (!IsInUseCode(hr)) return -1;
  LogError("[{}][{}] Camera is being used by another application", tag, __LINE__);
  return -2;
}

// The result of a frame request the reader refused.
int RefusedFrameRequest(HRESULT hr) {
  constexpr const char* tag = "UVCCameraStreamerWin::ProcessSamples";
  LogError("[{}][{}] ReadSample failed in ProcessSamples, errMsg = {}", tag, __LINE__, ErrorMessage(hr));
  if (hr == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED) {
    LogError("[{}][{}] Video recording device invalidated - camera may be disconnected or taken by another app", tag,
             __LINE__);
    return -2;
  }
  if (hr == MF_E_INVALIDREQUEST || hr == E_ACCESSDENIED) {
    LogError("[{}][{}] Camera access denied or invalid request - camera may be in use", tag, __LINE__);
    return -2;
  }
  return hr;
}

}  // namespace

UVCCameraStreamerWin::UVCCameraStreamerWin(ZkDeviceInfo info, IMFActivate* device)
    : CameraStreamer(info), control(std::make_shared<UVCCameraControlWin>(info)), activate(device) {
  if (activate != nullptr) activate->AddRef();
  if (InitVideoDevice(activate) < 0) {
    LogError("[{}][{}] Failed to initialize video device", "UVCCameraStreamerWin::UVCCameraStreamerWin", __LINE__);
  } else {
    initialised = true;
  }
}

UVCCameraStreamerWin::~UVCCameraStreamerWin() {
  if (mediaSource != nullptr) mediaSource->Release();
  if (sourceReader != nullptr) sourceReader->Release();
  if (readerCallback != nullptr) readerCallback->Release();
  if (activate != nullptr) activate->Release();
}

std::shared_ptr<CameraControl> UVCCameraStreamerWin::GetCameraControl() { return control; }

HRESULT UVCCameraStreamerWin::InitVideoDevice(IMFActivate* device) {
  constexpr const char* tag = "UVCCameraStreamerWin::InitVideoDevice";
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  IMFAttributes* rawAttributes = nullptr;
  HRESULT hr = MFCreateAttributes(&rawAttributes, 1);
  if (FAILED(hr)) {
    CloseHandle(event);
    return hr;
  }
  const ComHeld<IMFAttributes> attributes(rawAttributes);
  ComHeld<SourceReaderCB> callback(new (std::nothrow) SourceReaderCB(event));
  if (!callback) {
    CloseHandle(event);
    return E_OUTOFMEMORY;
  }
  hr = attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback.get());
  if (FAILED(hr)) {
    LogError("[{}][{}] SetUnknown FAILED, errMsg = {}", tag, __LINE__, ErrorMessage(hr));
    return hr;
  }
  IMFMediaSource* rawSource = nullptr;
  hr = device != nullptr ? device->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&rawSource)) : E_POINTER;
  if (FAILED(hr)) {
    LogError("[{}][{}] ActivateObject FAILED, errMsg = {}", tag, __LINE__, ErrorMessage(hr));
    return hr;
  }
  ComHeld<IMFMediaSource> source(rawSource);
  IMFSourceReader* reader = nullptr;
  hr = MFCreateSourceReaderFromMediaSource(source.get(), attributes.get(), &reader);
  if (FAILED(hr)) {
    LogError("[{}][{}] CreateSourceReaderFromMediaSource FAILED, errMsg = {}", tag, __LINE__, ErrorMessage(hr));
    return hr;
  }
  control->SetMediaSource(source.get());
  std::lock_guard lock(readerMutex);
  mediaSource = source.release();
  sourceReader = reader;
  readerCallback = callback.release();
  return hr;
}

int UVCCameraStreamerWin::GetFormatList(std::vector<ZkFormat>& formats) {
  formats.clear();
  const ComHeld<IMFSourceReader> reader = Session().reader;
  if (!reader) return -1;
  for (DWORD i = 0;; ++i) {
    IMFMediaType* rawType = nullptr;
    const HRESULT hr = reader->GetNativeMediaType(0, i, &rawType);
    if (hr == MF_E_NO_MORE_TYPES) return 0;
    if (FAILED(hr)) return hr;
    const ComHeld<IMFMediaType> type(rawType);
    if (i == kMaxFormats) {
      LogWarn("[{}][{}] More than {} native media types, listing the first {}", "UVCCameraStreamerWin::GetFormatList",
              __LINE__, kMaxFormats, kMaxFormats);
      return 0;
    }
    const std::wstring text = MediaTypeToString(type.get());
    ZkFormat format = ParseZrFormatInfo(text);
    format.mediatypeIdx = static_cast<uint8_t>(i);
    formats.push_back(format);
    LogTrace("[{}][{}] Descrpition: {}", "UVCCameraStreamerWin::GetFormatList", __LINE__, WideToUtf8(text));
  }
}

int UVCCameraStreamerWin::SetFormat(ZkFormat format) {
  constexpr const char* tag = "UVCCameraStreamerWin::SetFormat";
  const char* name = FormatName(format.format);
  if (name == nullptr) return -1;
  std::lock_guard lock(readerMutex);
  if (sourceReader == nullptr) {
    LogError("[{}][{}] VideoReader is NULL, cannot set format", tag, __LINE__);
    return -1;
  }
  LogDebug("[{}][{}] ConfigureDecoder: format: {}", tag, __LINE__, name);
  if (ConfigureDecoder(sourceReader, 0, format) != 0) return -1;
  currentFormat = format;
  formatSet = true;
  return 0;
}

HRESULT UVCCameraStreamerWin::ConfigureDecoder(IMFSourceReader* reader, DWORD stream, const ZkFormat& format) {
  constexpr const char* tag = "UVCCameraStreamerWin::ConfigureDecoder";
  LogTrace("[{}][{}] GetNativeMediaType MediaType: {}", tag, __LINE__, format.mediatypeIdx);
  IMFMediaType* rawNative = nullptr;
  HRESULT hr = reader->GetNativeMediaType(stream, format.mediatypeIdx, &rawNative);
  if (FAILED(hr)) return hr;
  const ComHeld<IMFMediaType> native(rawNative);
  IMFMediaType* rawType = nullptr;
  hr = MFCreateMediaType(&rawType);
  if (FAILED(hr)) return hr;
  const ComHeld<IMFMediaType> type(rawType);
  GUID major{};
  hr = native->GetGUID(MF_MT_MAJOR_TYPE, &major);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, major);
  if (FAILED(hr)) return hr;
  const GUID* subtype = major == MFMediaType_Video   ? &VideoSubtype(format.format)
                        : major == MFMediaType_Audio ? &MFAudioFormat_PCM
                                                     : nullptr;
  if (subtype == nullptr) return S_OK;
  hr = type->SetGUID(MF_MT_SUBTYPE, *subtype);
  if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, format.width, format.height);
  UINT32 width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = MFGetAttributeSize(native.get(), MF_MT_FRAME_SIZE, &width, &height);
  if (FAILED(hr)) return hr;
  if (width != format.width || height != format.height) {
    LogError("[{}][{}] SetFrameSize Fail!", tag, __LINE__);
    return -1;
  }
  UINT64 rate = 0;
  hr = native->GetUINT64(MF_MT_FRAME_RATE, &rate);
  if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_RATE, rate);
  if (FAILED(hr)) return hr;
  return reader->SetCurrentMediaType(stream, nullptr, type.get());
}

int UVCCameraStreamerWin::StartStreaming() {
  constexpr const char* tag = "UVCCameraStreamerWin::StartStreaming";
  const ReaderSession session = Session();
  if (!session.reader) {
    LogError("[{}][{}] VideoReader is NULL, cannot start streaming", tag, __LINE__);
    return -1;
  }
  if (!formatSet) {
    LogError("[{}][{}] Format not initialized, please call ZkSetFormat first", tag, __LINE__);
    return -1;
  }
  if (const int inUse = ProbeInUse(session.reader.get()); inUse != 0) return inUse;
  streaming = true;
  session.callback->SetFormat(session.format);
  const HRESULT requested = RequestSample(session, false);
  if (FAILED(requested)) {
    LogError("[{}][{}] ReadSample failed, errMsg = {}", tag, __LINE__, ErrorMessage(requested));
    streaming = false;
    if (!IsInUseCode(requested)) return requested;
    LogError("[{}][{}] Camera is being used by another application during ReadSample", tag, __LINE__);
    return -2;
  }
  int endOfStream = 0;
  const HRESULT waited = session.callback->WaitForSample(kStartWaitMs, &endOfStream);
  if (waited != E_PENDING) CompleteRequest(session, false);
  if (SUCCEEDED(waited) && endOfStream == 0) return 0;  // the frame stays in the callback
  LogError("[{}][{}] Wait for sample failed or EOS reached", tag, __LINE__);
  streaming = false;
  return waited;
}

int UVCCameraStreamerWin::GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  constexpr const char* tag = "UVCCameraStreamerWin::GetImage";
  const int result = ProcessSamples(buffer, size != nullptr && *size > 0 ? *size : 0, timeoutMs);
  if (result != 0) {
    LogDebug("[{}][{}] GetImage FAILED, ret = {}", tag, __LINE__, result);
    return result;
  }
  LogTrace("[{}][{}] Raw data size: {}", tag, __LINE__, frameSize.load());
  if (size != nullptr) *size = frameSize;
  return 0;
}

int UVCCameraStreamerWin::ProcessSamples(uint8_t* buffer, int capacity, uint16_t timeoutMs) {
  constexpr const char* tag = "UVCCameraStreamerWin::ProcessSamples";
  const ReaderSession session = Session();
  if (!session.reader) {
    LogError("[{}][{}] VideoReader is NULL in ProcessSamples", tag, __LINE__);
    return -3;
  }
  if (!formatSet) {
    LogError("[{}][{}] Format not initialized, please call ZkSetFormat first", tag, __LINE__);
    return -3;
  }
  session.callback->SetFormat(session.format);
  const HRESULT requested = RequestSample(session, true);
  if (FAILED(requested)) return RefusedFrameRequest(requested);
  try {
    int endOfStream = 0;
    const HRESULT waited = session.callback->WaitForSample(timeoutMs, &endOfStream);
    if (SUCCEEDED(waited) && endOfStream == 0) {
      CompleteRequest(session, false);
      int size = capacity;
      const int taken = session.callback->GetImageSample(buffer, &size);
      if (taken == 0) frameSize = size;
      return taken;
    }
    LogTrace("[{}][{}] Wait Sample Image Timeout {} ms", tag, __LINE__, timeoutMs);
    if (waited != E_PENDING) CompleteRequest(session, true);
    return session.callback->GetResultStatus();
  } catch (const std::exception& error) {
    LogError("[{}][{}] Get Buffer... FAIL.\n{}", tag, __LINE__, error.what());
    CompleteRequest(session, true);
    return -3;
  }
}

int UVCCameraStreamerWin::StopStreaming() {
  std::lock_guard controlLock(control->ControlMutex());
  TearDownReader();
  if (activate != nullptr) activate->ShutdownObject();
  if (InitVideoDevice(activate) != 0) {
    LogError("[{}][{}] Failed to reinitialize VideoDevice", "UVCCameraStreamerWin::StopStreaming", __LINE__);
    initialised = false;
    return -1;
  }
  ReapplyFormat();
  return 0;
}

UVCCameraStreamerWin::ReaderSession UVCCameraStreamerWin::Session() {
  std::lock_guard lock(readerMutex);
  return {ShareCom(sourceReader), ShareCom(readerCallback), currentFormat, generation};
}

HRESULT UVCCameraStreamerWin::RequestSample(const ReaderSession& session, bool holdOnRefusal) {
  std::lock_guard lock(readerMutex);
  if (session.generation != generation || readOutstanding || readPending || !streaming) return S_OK;
  const HRESULT hr =
      session.reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    readOutstanding = true;
  } else if (holdOnRefusal) {
    readPending = true;
  }
  return hr;
}

void UVCCameraStreamerWin::CompleteRequest(const ReaderSession& session, bool hold) {
  std::lock_guard lock(readerMutex);
  if (session.generation != generation) return;
  readOutstanding = false;
  if (hold) readPending = true;
}

void UVCCameraStreamerWin::TearDownReader() {
  std::unique_lock lock(readerMutex);
  streaming = false;
  readPending = false;
  readOutstanding = false;
  ++generation;
  // Declared so that the source goes first, then the reader, then the callback.
  const ComHeld<SourceReaderCB> callback(std::exchange(readerCallback, nullptr));
  const ComHeld<IMFSourceReader> reader(std::exchange(sourceReader, nullptr));
  const ComHeld<IMFMediaSource> source(std::exchange(mediaSource, nullptr));
  lock.unlock();
  if (!callback || !reader) return;
  callback->OnFlush(0);
  const HRESULT hr = reader->Flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
  if (FAILED(hr)) {
    LogError("[{}][{}] Flush VideoReader failed, errMsg = {}", "UVCCameraStreamerWin::StopStreaming", __LINE__,
             ErrorMessage(hr));
  }
}

void UVCCameraStreamerWin::ReapplyFormat() {
  std::lock_guard lock(readerMutex);
  if (!formatSet) return;
  const HRESULT hr = ConfigureDecoder(sourceReader, 0, currentFormat);
  if (hr == 0) return;
  formatSet = false;
  LogWarn("[{}][{}] Format cannot be set on the new VideoReader, errMsg = {}", "UVCCameraStreamerWin::StopStreaming",
          __LINE__, ErrorMessage(hr));
}
