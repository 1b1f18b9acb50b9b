// Modules and their file names.
#pragma once

#include "minwindef.h"

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Null: the executable's module. Other modules are not looked up (null, ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleW(LPCWSTR moduleName);
