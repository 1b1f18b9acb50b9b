// Media Foundation start-up and plain attribute stores.
#include <mfapi.h>
#include <mferror.h>

#include "AttributeObject.h"
#include "PlatformCallCounter.h"

// Succeeds only for the exact MF_VERSION the headers define; any other value yields
// MF_E_BAD_STARTUP_VERSION, and the flags argument is ignored.
HRESULT MFStartup(ULONG version, DWORD) {
  WINSIM_COUNT_CALL();
  return version == MF_VERSION ? S_OK : MF_E_BAD_STARTUP_VERSION;
}

// There is nothing to tear down, so shutdown always succeeds and is not counted.
HRESULT MFShutdown() { return S_OK; }

// The initial-size hint is ignored; the new store goes to the caller as created, with no extra
// AddRef.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  WINSIM_COUNT_CALL();
  if (attributes == nullptr) return E_POINTER;
  *attributes = new winsim::AttributeObject<IMFAttributes>;
  return S_OK;
}
