// Device I/O control requests.
#pragma once

#include "minwindef.h"

struct _OVERLAPPED;
typedef _OVERLAPPED* LPOVERLAPPED;

// Synchronous only: `overlapped` is not used.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
