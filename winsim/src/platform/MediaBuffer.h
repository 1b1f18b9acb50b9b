// The memory buffers of the stand-in's samples.
#pragma once

#include <atomic>
#include <memory>

#include <mfobjects.h>
#include <winsim/ComObject.h>

namespace winsim {

// A block of bytes of a fixed maximum length. Locks are counted: an Unlock without a Lock left to match fails.
// Thread-safe for its lengths and locks; the bytes belong to whoever locked it.
class MediaBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  explicit MediaBuffer(DWORD maxLength);
  // Over `bytes` of `maxLength`, whose deleter decides where they go when the buffer does.
  MediaBuffer(std::shared_ptr<BYTE[]> bytes, DWORD maxLength, DWORD currentLength);

  HRESULT STDMETHODCALLTYPE Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) override;
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) override;
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maxLength) override;

  // The bytes, for the stand-in that fills the buffer before handing it out.
  BYTE* Data() { return data_.get(); }
  // Every later Lock fails with `error` (a stream fault).
  void FailLocks(HRESULT error) { lockError_ = error; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFMediaBuffer; }

 private:
  ~MediaBuffer() override = default;

  const DWORD maxLength_;
  const std::shared_ptr<BYTE[]> data_;
  std::atomic<DWORD> currentLength_{0};
  std::atomic<HRESULT> lockError_{S_OK};
  std::atomic<ULONG> locks_{0};
};

}  // namespace winsim
