// Large integer records, version information and thread-pool flags of the platform.
#pragma once

#include "minwindef.h"

// The halves overlay QuadPart low part first, so on a little-endian machine QuadPart 0x100000002
// reads as LowPart 2 and HighPart 1.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

typedef WCHAR* PWSTR;
typedef ULONGLONG DWORDLONG;

#define WT_EXECUTEDEFAULT 0x00000000u

// The caller sets dwOSVersionInfoSize to sizeof(OSVERSIONINFOEXW) and fills only the fields it
// names in the type mask.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
typedef OSVERSIONINFOEXW* LPOSVERSIONINFOEXW;

// Separate bits that are or-ed into the typeMask of VerifyVersionInfoW.
#define VER_MINORVERSION 0x0000001u
#define VER_MAJORVERSION 0x0000002u
#define VER_BUILDNUMBER 0x0000004u
#define VER_PLATFORMID 0x0000008u
#define VER_SERVICEPACKMINOR 0x0000010u
#define VER_SERVICEPACKMAJOR 0x0000020u
#define VER_SUITENAME 0x0000040u
#define VER_PRODUCT_TYPE 0x0000080u

// One comparison for each field named in the type mask.
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5

// Returns conditionMask with `condition` recorded for the fields in typeMask; calls chain the
// returned mask, one per field, before it is passed to VerifyVersionInfoW.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
