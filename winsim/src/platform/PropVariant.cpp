// Releasing what a PROPVARIANT owns.
#include <objbase.h>
#include <propidl.h>

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Only these four types free anything here; every other type is just reset. VT_UNKNOWN releases
  // the held reference instead of freeing memory.
  switch (value->vt) {
    case VT_CLSID: CoTaskMemFree(value->puuid); break;
    case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
    case VT_VECTOR | VT_UI1: CoTaskMemFree(value->caub.pElems); break;
    case VT_UNKNOWN:
      if (value->punkVal != nullptr) value->punkVal->Release();
      break;
    default: break;
  }
  // Resets the value to VT_EMPTY, so clearing it a second time does nothing.
  PropVariantInit(value);
  return S_OK;
}
