// Result codes of the DirectShow property interfaces.
#pragma once

#include "winerror.h"

#define E_PROP_ID_UNSUPPORTED static_cast<HRESULT>(0x80070490L)
#define E_PROP_SET_UNSUPPORTED static_cast<HRESULT>(0x80070492L)
