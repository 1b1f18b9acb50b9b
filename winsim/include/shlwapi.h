// The Shell light-weight utility's table-driven QueryInterface.
#pragma once

#include "unknwn.h"

// One interface of an object: its identifier and the offset of its base within the object.
struct QITAB {
  const IID* piid;
  DWORD dwOffset;
};
typedef const QITAB* LPCQITAB;

// The offset of base class `base` within class `derived`.
#define OFFSETOFCLASS(base, derived) \
  (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(static_cast<base*>(reinterpret_cast<derived*>(8))) - 8))

// Answers the interfaces of `pqit` (ended by a null piid) and IID_IUnknown through the table's first entry;
// E_NOINTERFACE with a null result for any other.
HRESULT QISearch(void* that, LPCQITAB pqit, REFIID riid, void** ppv);
