// Names of the public Media Foundation identifiers.
#pragma once

#include <windows.h>

// The name of the Media Foundation constant whose value is `guid`, or null.
const wchar_t* GetMFGuidName(const GUID& guid);
