// The calling thread's last error.
#pragma once

#include "minwindef.h"

DWORD GetLastError();
void SetLastError(DWORD error);
