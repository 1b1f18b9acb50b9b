// GUID, the identifier of interfaces, classes and attributes.
#pragma once

#include <cstring>

#include "minwindef.h"

// Fields sum to 16 bytes, so there is no padding, which the static_assert checks.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Byte-wise comparison is exact only because the struct has no padding bytes.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

#define IsEqualIID(a, b) IsEqualGUID(a, b)

extern const GUID GUID_NULL;
