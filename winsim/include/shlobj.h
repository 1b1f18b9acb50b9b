// Shell folders.
#pragma once

#include "knownfolders.h"
#include "windows.h"

#define KF_FLAG_DEFAULT 0x00000000u

// S_OK and the folder's path in task memory (the caller frees it with CoTaskMemFree), or a failure and null.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path);
