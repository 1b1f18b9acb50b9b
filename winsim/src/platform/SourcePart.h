// Base of the separate objects that serve further interfaces of a media source.
#pragma once

#include <winsim/ComObject.h>

#include "ComRef.h"
#include "MediaSource.h"

namespace winsim {

// Answers its own interface and passes every other query, IUnknown included, to the source, so that the source
// and its parts are one COM object: one identity and a way back to IMFMediaSource. Thread-safe.
template <class Interface>
class SourcePart : public ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && this->Answers(riid)) return ComObject<Interface>::QueryInterface(riid, object);
    return source_->QueryInterface(riid, object);
  }

 protected:
  explicit SourcePart(ComRef<MediaSource> source) : source_(std::move(source)) {}

  const ComRef<MediaSource>& Source() const { return source_; }

 private:
  const ComRef<MediaSource> source_;
};

}  // namespace winsim
