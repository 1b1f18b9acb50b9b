// Reference counting for the stand-in's COM objects: atomic counts, deletion at zero.
#pragma once

#include <atomic>

#include <unknwn.h>
#include <winsim/LiveObjects.h>

namespace winsim {

// Base of a stand-in object implementing Interface; QueryInterface answers IUnknown and the IIDs the object names.
// Live objects are counted by Interface (winsim/LiveObjects.h).
template <class Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || Answers(riid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return QueryOther(riid, object);
  }

 protected:
  virtual ~ComObject() = default;
  // True for the IIDs of Interface and its bases.
  virtual bool Answers(REFIID riid) const = 0;
  // Interfaces the object exposes beside Interface (another base or an aggregate); none by default.
  virtual HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }

 private:
  std::atomic<ULONG> refs_{1};
  LiveCount<Interface> live_;
};

}  // namespace winsim
