// The samples the stand-in's source reader hands out.
#include "Sample.h"

#include <cstring>

#include <mfapi.h>

#include "MediaBuffer.h"

namespace winsim {

namespace {

// A buffer whose length query fails adds 0, since `current` starts at 0.
DWORD TotalLength(const std::vector<ComRef<IMFMediaBuffer>>& buffers) {
  DWORD total = 0;
  for (const ComRef<IMFMediaBuffer>& buffer : buffers) {
    DWORD current = 0;
    buffer->GetCurrentLength(&current);
    total += current;
  }
  return total;
}

}  // namespace

HRESULT Sample::GetSampleTime(LONGLONG* time) {
  if (time == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *time = time_;
  return S_OK;
}

HRESULT Sample::SetSampleTime(LONGLONG time) {
  std::lock_guard lock(mutex_);
  time_ = time;
  return S_OK;
}

HRESULT Sample::GetBufferCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<DWORD>(buffers_.size());
  return S_OK;
}

HRESULT Sample::GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  std::lock_guard lock(mutex_);
  // With two buffers, index 1 is the last valid one; index 2 gives E_INVALIDARG and leaves *buffer
  // null.
  if (index >= buffers_.size()) return E_INVALIDARG;
  *buffer = buffers_[index].Get();
  (*buffer)->AddRef();
  return S_OK;
}

HRESULT Sample::ConvertToContiguousBuffer(IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  std::vector<ComRef<IMFMediaBuffer>> buffers;
  {
    std::lock_guard lock(mutex_);
    if (FAILED(conversionError_)) return conversionError_;
    // The list is copied under the lock, so the join runs without holding it. The copies'
    // references keep each buffer alive even if another thread adds buffers meanwhile.
    buffers = buffers_;
  }
  // A sample with no buffers has nothing to convert and gives E_UNEXPECTED.
  if (buffers.empty()) return E_UNEXPECTED;
  // A single buffer is returned itself, not copied, so writes through it change the sample's own
  // data.
  if (buffers.size() == 1) {
    *buffer = buffers[0].Get();
    (*buffer)->AddRef();
    return S_OK;
  }
  return Join(buffers, buffer);
}

HRESULT Sample::AddBuffer(IMFMediaBuffer* buffer) {
  if (buffer == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  // The sample takes its own reference; the caller keeps theirs.
  buffers_.push_back(ComRef<IMFMediaBuffer>::Share(buffer));
  return S_OK;
}

HRESULT Sample::GetTotalLength(DWORD* length) {
  if (length == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *length = TotalLength(buffers_);
  return S_OK;
}

void Sample::FailConversion(HRESULT error) {
  std::lock_guard lock(mutex_);
  conversionError_ = error;
}

HRESULT Sample::Join(const std::vector<ComRef<IMFMediaBuffer>>& buffers, IMFMediaBuffer** joined) {
  // The size comes from the current lengths before any lock. With buffers of 3 and 5 bytes, the
  // result holds 8 bytes, and the second buffer is copied at offset 3.
  const DWORD total = TotalLength(buffers);
  auto result = ComRef<MediaBuffer>::Adopt(new MediaBuffer(total));
  DWORD offset = 0;
  for (const ComRef<IMFMediaBuffer>& buffer : buffers) {
    BYTE* data = nullptr;
    DWORD current = 0;
    const HRESULT hr = buffer->Lock(&data, nullptr, &current);
    // A failed Lock returns its error; the partly filled result is released with `result`.
    if (FAILED(hr)) return hr;
    std::memcpy(result->Data() + offset, data, current);
    // Unlock's result is not checked.
    buffer->Unlock();
    offset += current;
  }
  // Sets the current length to the total, so the joined buffer reports every byte copied into it.
  result->SetCurrentLength(total);
  *joined = result.Get();
  (*joined)->AddRef();
  return S_OK;
}

}  // namespace winsim

HRESULT MFCreateSample(IMFSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = new winsim::Sample;
  return S_OK;
}
