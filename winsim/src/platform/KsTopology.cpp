// The kernel-streaming topology of a simulated camera's media source.
#include "KsTopology.h"

#include "ExtensionUnit.h"
#include "KsNodeControl.h"

namespace winsim {

namespace {

DWORD NodeCount(const SimCamera& camera) { return camera.extensionUnit ? ExtensionUnit::kNode + 1 : 2; }

}  // namespace

HRESULT KsTopology::CreateNodeInstance(DWORD nodeId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const HRESULT present =
      source_->UseCamera([&](SimCamera& camera) { return nodeId < NodeCount(camera) ? S_OK : E_INVALIDARG; });
  if (FAILED(present)) return present;
  const auto node = ComRef<KsNodeControl>::Adopt(new KsNodeControl(source_, nodeId));
  return node->QueryInterface(iid, object);
}

}  // namespace winsim
