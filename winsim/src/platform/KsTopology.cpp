// The kernel-streaming topology of a simulated camera's media source.
#include "KsTopology.h"

#include <algorithm>

#include "KsNodeControl.h"

namespace winsim {

namespace {

constexpr DWORD kUnitNodes = 2;  // the camera terminal and the processing unit

DWORD NodeCount(const UvcCamera& camera) {
  const std::optional<UvcCamera::ExtensionUnitNode> unit = camera.ExtensionUnitAddress();
  return unit ? std::max<DWORD>(kUnitNodes, unit->node + 1) : kUnitNodes;
}

}  // namespace

HRESULT KsTopology::CreateNodeInstance(DWORD nodeId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const HRESULT present =
      Source()->UseCamera([&](UvcCamera& camera) { return nodeId < NodeCount(camera) ? S_OK : E_INVALIDARG; });
  if (FAILED(present)) return present;
  const auto node = ComRef<KsNodeControl>::Adopt(new KsNodeControl(Source(), nodeId));
  return node->QueryInterface(iid, object);
}

}  // namespace winsim
