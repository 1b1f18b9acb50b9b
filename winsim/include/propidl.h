// PROPVARIANT, the tagged value of property and attribute stores.
#pragma once

#include <cstring>

#include "unknwn.h"
#include "winnt.h"

typedef unsigned short VARTYPE;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_R8 = 5,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_UI8 = 21,
  VT_LPWSTR = 31,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
};

// A counted array of bytes (VT_VECTOR | VT_UI1).
struct CAUB {
  ULONG cElems;
  UCHAR* pElems;
};

struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    ULONG ulVal;
    ULARGE_INTEGER uhVal;
    double dblVal;
    CLSID* puuid;
    LPWSTR pwszVal;
    CAUB caub;
    IUnknown* punkVal;
  };
};
typedef const PROPVARIANT& REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }
// Frees what the value owns (task memory, a reference) and leaves it VT_EMPTY.
HRESULT PropVariantClear(PROPVARIANT* value);
