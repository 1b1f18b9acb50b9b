// COM apartments, task memory and GUID text.
#include <cstdio>
#include <cstdlib>

#include <objbase.h>

#include "PlatformCallCounter.h"

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// The calling thread's apartment: its threading model and how many initialisations are open.
struct Apartment {
  DWORD model = 0;
  unsigned opened = 0;
};
thread_local Apartment apartment;

constexpr int kGuidTextLength = 38;  // "{8-4-4-4-12}" without the terminator

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  WINSIM_COUNT_CALL();
  // Only the apartment-threaded bit is kept, so other flags in coInit never affect the model
  // check.
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  // A nested call must ask for the same model. On a match it deepens the count, so two
  // apartment-threaded calls give S_OK and then S_FALSE, leaving opened at 2.
  if (apartment.opened > 0) {
    if (apartment.model != model) return RPC_E_CHANGED_MODE;
    ++apartment.opened;
    return S_FALSE;
  }
  apartment.model = model;
  apartment.opened = 1;
  return S_OK;
}

void CoUninitialize() {
  // Extra calls stop at zero. Once the count is zero, the next CoInitializeEx may choose a
  // different model.
  if (apartment.opened > 0) --apartment.opened;
}

// A zero size still asks for one byte, so a null result always means the allocation failed.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
  // The buffer must hold the 38 characters and a terminator. A shorter buffer gets 0 and is left
  // untouched.
  if (text == nullptr || cchMax < kGuidTextLength + 1) return 0;
  char narrow[kGuidTextLength + 1];
  std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  // Widens each character and copies the terminator too. The text holds only hex digits, dashes
  // and braces.
  for (int i = 0; i <= kGuidTextLength; ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
  return kGuidTextLength + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
  if (*text == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, kGuidTextLength + 1);
  return S_OK;
}
