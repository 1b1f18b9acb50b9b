// COM start-up, task memory and GUID text.
#pragma once

#include "unknwn.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;

// Threading-model flags for CoInitializeEx: multithreaded is zero, so it is what results when no
// model bit is set.
enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Memory from CoTaskMemAlloc, including the text StringFromCLSID returns, is released with
// CoTaskMemFree.
LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID pv);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);
