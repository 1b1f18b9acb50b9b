// Base types of the platform, with the platform's widths (LONG and DWORD are 32-bit).
#pragma once

#include <cstddef>
#include <cstdint>

#include "basetsd.h"

// Fixed-width typedefs keep the platform's sizes on any host: LONG and ULONG stay 32 bits even
// where long is 64.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t UINT64;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef char CHAR;
// wchar_t is 16 bits under the Windows ABI but often 32 bits elsewhere, so WCHAR strings need not
// match the platform's byte layout.
typedef wchar_t WCHAR;
typedef size_t SIZE_T;
typedef uintptr_t ULONG_PTR;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HLOCAL;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
// Signed, so failure codes, which have the high bit set, are negative.
typedef LONG HRESULT;
typedef WORD ATOM;
typedef HMODULE HINSTANCE;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

#ifndef TRUE
// Guarded so that a TRUE or FALSE already defined by another header is kept.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A path buffer size in characters, counting the terminating null.
#define MAX_PATH 260
#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
// -1 is routed through intptr_t so it widens to a pointer-sized all-ones value, which is distinct
// from a null handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
