// Module file names.
#pragma once

#include "minwindef.h"

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
