// A node instance of a simulated camera's topology.
#include "KsNodeControl.h"

#include <cstring>

#include <vfwmsgs.h>

#include "ExtensionUnit.h"

namespace winsim {

namespace {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;

}  // namespace

HRESULT KsNodeControl::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                  ULONG* bytesReturned) {
  if (property == nullptr || bytesReturned == nullptr || (data == nullptr && dataLength > 0)) return E_POINTER;
  *bytesReturned = 0;
  if (propertyLength < sizeof(KSP_NODE)) return E_INVALIDARG;
  KSP_NODE request;
  std::memcpy(&request, property, sizeof request);
  if (request.Property.Flags != kGet && request.Property.Flags != kSet) return E_INVALIDARG;
  WaitIfHung(request.Property.Id);
  return source_->UseCamera(
      [&](SimCamera& camera) { return Answer(camera, request, data, dataLength, *bytesReturned); });
}

void KsNodeControl::WaitIfHung(ULONG selector) const {
  std::shared_ptr<RequestGate> gate;
  source_->UseCamera([&](SimCamera& camera) {
    if (camera.extensionUnit) gate = ExtensionUnit::GateOf(*camera.extensionUnit, selector);
    return S_OK;
  });
  if (gate) gate->Pass();
}

HRESULT KsNodeControl::Answer(SimCamera& camera, const KSP_NODE& request, LPVOID data, ULONG dataLength,
                              ULONG& bytesReturned) const {
  const bool addressed = camera.extensionUnit && nodeId_ == ExtensionUnit::kNode &&
                         request.NodeId == ExtensionUnit::kNode &&
                         request.Property.Set == ExtensionUnit::PropertySet(camera.pid);
  if (!addressed) return E_PROP_SET_UNSUPPORTED;
  ExtensionUnit unit(*camera.extensionUnit);
  const std::span bytes(static_cast<uint8_t*>(data), dataLength);
  if (request.Property.Flags == kSet) return unit.Set(request.Property.Id, bytes);
  return unit.Get(request.Property.Id, bytes, bytesReturned);
}

}  // namespace winsim
