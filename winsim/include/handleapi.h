// Closing kernel handles.
#pragma once

#include "minwindef.h"

BOOL CloseHandle(HANDLE handle);
