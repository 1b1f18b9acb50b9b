// The kernel-streaming topology of a simulated camera's media source: the nodes of its UVC function.
#pragma once

#include <vidcap.h>

#include "SourcePart.h"

namespace winsim {

// Nodes: the camera terminal (0), the processing unit (1) and, on module cameras, the extension unit (its node,
// 2 unless the world says otherwise).
// Thread-safe.
class KsTopology final : public SourcePart<IKsTopologyInfo> {
 public:
  explicit KsTopology(ComRef<MediaSource> source) : SourcePart(std::move(source)) {}

  HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD nodeId, REFIID iid, void** object) override;

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IKsTopologyInfo; }

 private:
  ~KsTopology() override = default;
};

}  // namespace winsim
