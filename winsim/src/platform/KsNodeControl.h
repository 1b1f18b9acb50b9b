// A node instance of a simulated camera's topology: kernel-streaming property requests to that node.
#pragma once

#include <ksproxy.h>
#include <winsim/ComObject.h>

#include "ComRef.h"
#include "MediaSource.h"

namespace winsim {

// Serves the extension unit's property set on its node; every other set or node is unsupported. Thread-safe.
class KsNodeControl final : public ComObject<IKsControl> {
 public:
  KsNodeControl(ComRef<MediaSource> source, DWORD nodeId) : source_(std::move(source)), nodeId_(nodeId) {}

  // A KSP_NODE GET or SET with the topology flag: GET fills `data`, SET sends it, `dataLength` bytes.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                       ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IKsControl; }

 private:
  ~KsNodeControl() override = default;
  // A request that the device has hung waits here until the test releases it, outside the world's lock.
  void WaitIfHung(ULONG selector) const;
  HRESULT Answer(SimCamera& camera, const KSP_NODE& request, LPVOID data, ULONG dataLength, ULONG& bytesReturned) const;

  const ComRef<MediaSource> source_;
  const DWORD nodeId_;
};

}  // namespace winsim
