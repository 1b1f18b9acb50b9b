// Text for an attached debugger.
#pragma once

#include "minwindef.h"

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
