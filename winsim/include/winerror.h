// Result codes of the platform and the macros that test them.
#pragma once

#include "minwindef.h"

// Both test the sign bit only, so S_FALSE counts as success and a code such as E_FAIL, negative as
// a signed value, counts as failure.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Zero stays S_OK and a value already negative passes through unchanged; any other value keeps its
// low 16 bits under 0x8007, so ERROR_ACCESS_DENIED (5) becomes 0x80070005 and
// ERROR_INVALID_PARAMETER (87, 0x57) becomes 0x80070057, while an error above 0xFFFF loses its
// high bits.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 || static_cast<HRESULT>(error) < 0 ? static_cast<HRESULT>(error)
                                                       : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// Win32 error numbers, not HRESULTs; HRESULT_FROM_WIN32 turns them into failure codes.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_OLD_WIN_VERSION 1150L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_NOT_FOUND 1168L
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

// S_FALSE passes SUCCEEDED even though it differs from S_OK, so a test against S_OK alone treats
// it as an error.
#define S_OK static_cast<HRESULT>(0x00000000L)
#define S_FALSE static_cast<HRESULT>(0x00000001L)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001L)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L)
#define E_POINTER static_cast<HRESULT>(0x80004003L)
#define E_ABORT static_cast<HRESULT>(0x80004004L)
#define E_FAIL static_cast<HRESULT>(0x80004005L)
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFL)
#define E_PENDING static_cast<HRESULT>(0x8000000AL)
// E_ACCESSDENIED, E_HANDLE and E_INVALIDARG equal HRESULT_FROM_WIN32 of errors 5, 6 and 87;
// E_OUTOFMEMORY is not the one for ERROR_NOT_ENOUGH_MEMORY (8).
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005L)
#define E_HANDLE static_cast<HRESULT>(0x80070006L)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000EL)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057L)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106L)
