// The samples the stand-in's source reader hands out.
#pragma once

#include <mutex>
#include <vector>

#include "AttributeObject.h"
#include "ComRef.h"

namespace winsim {

// A time stamp and a list of buffers. Thread-safe.
class Sample final : public AttributeObject<IMFSample> {
 public:
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override;
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override;
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) override;
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) override;

  // Every later ConvertToContiguousBuffer fails with `error` (a stream fault).
  void FailConversion(HRESULT error);

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFSample || AttributeObject::Answers(riid); }

 private:
  ~Sample() override = default;
  // A new buffer holding the bytes of `buffers` in order.
  static HRESULT Join(const std::vector<ComRef<IMFMediaBuffer>>& buffers, IMFMediaBuffer** joined);

  std::mutex mutex_;
  std::vector<ComRef<IMFMediaBuffer>> buffers_;
  LONGLONG time_ = 0;
  HRESULT conversionError_ = S_OK;
};

}  // namespace winsim
