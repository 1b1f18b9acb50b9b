// The memory buffers of the stand-in's samples.
#include "MediaBuffer.h"

#include <utility>

#include <mfapi.h>
#include <mferror.h>

namespace winsim {

// make_shared_for_overwrite leaves the bytes uninitialised, and the current length starts at 0, so
// the buffer counts as empty until a writer calls SetCurrentLength.
MediaBuffer::MediaBuffer(DWORD maxLength)
    : maxLength_(maxLength), data_(std::make_shared_for_overwrite<BYTE[]>(maxLength)) {}

// Shares the caller's bytes rather than copying them, so the buffer and any other holder of
// `bytes` see the same memory.
MediaBuffer::MediaBuffer(std::shared_ptr<BYTE[]> bytes, DWORD maxLength, DWORD currentLength)
    : maxLength_(maxLength), data_(std::move(bytes)), currentLength_(currentLength) {}

HRESULT MediaBuffer::Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) {
  if (data == nullptr) return E_POINTER;
  // A failure set by FailLocks is returned before any output is written, so the lock count stays
  // unchanged and no Unlock should follow.
  if (FAILED(lockError_)) return lockError_;
  *data = data_.get();
  if (maxLength != nullptr) *maxLength = maxLength_;
  if (currentLength != nullptr) *currentLength = currentLength_;
  // Counted only after the outputs are filled; each successful Lock needs exactly one matching
  // Unlock.
  ++locks_;
  return S_OK;
}

HRESULT MediaBuffer::Unlock() {
  ULONG locks = locks_;
  // Decrements only from a nonzero count: if two threads Unlock a count of 1 together, one gets
  // S_OK and the other MF_E_INVALIDREQUEST. A failed exchange reloads `locks`, and the zero test
  // runs again on the fresh value.
  do {
    if (locks == 0) return MF_E_INVALIDREQUEST;
  } while (!locks_.compare_exchange_weak(locks, locks - 1));
  return S_OK;
}

HRESULT MediaBuffer::GetCurrentLength(DWORD* currentLength) {
  if (currentLength == nullptr) return E_POINTER;
  *currentLength = currentLength_;
  return S_OK;
}

HRESULT MediaBuffer::SetCurrentLength(DWORD currentLength) {
  // A length equal to the maximum is allowed: with maxLength 100, a length of 100 succeeds and 101
  // gives E_INVALIDARG.
  if (currentLength > maxLength_) return E_INVALIDARG;
  currentLength_ = currentLength;
  return S_OK;
}

HRESULT MediaBuffer::GetMaxLength(DWORD* maxLength) {
  if (maxLength == nullptr) return E_POINTER;
  *maxLength = maxLength_;
  return S_OK;
}

}  // namespace winsim

// The buffer goes to the caller as created, with no extra AddRef, as in MFCreateAttributes.
HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = new winsim::MediaBuffer(maxLength);
  return S_OK;
}
