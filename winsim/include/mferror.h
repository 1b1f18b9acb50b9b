// Result codes of Media Foundation.
#pragma once

#include "winerror.h"

// The high bit of each code is set, so after the cast to the 32-bit HRESULT each is negative and
// fails the hr >= 0 success test.
#define MF_E_INVALIDREQUEST static_cast<HRESULT>(0xC00D36B2L)
#define MF_E_INVALIDTYPE static_cast<HRESULT>(0xC00D36B4L)
// GetNativeMediaType returns this past the last native type, which is how a type-enumeration loop
// knows to stop.
#define MF_E_NO_MORE_TYPES static_cast<HRESULT>(0xC00D36B9L)
#define MF_E_BAD_STARTUP_VERSION static_cast<HRESULT>(0xC00D36E3L)
#define MF_E_ATTRIBUTENOTFOUND static_cast<HRESULT>(0xC00D36E6L)
#define MF_E_SHUTDOWN static_cast<HRESULT>(0xC00D3E85L)
#define MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED static_cast<HRESULT>(0xC00D3EA2L)
