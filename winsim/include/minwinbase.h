// Thread start routines.
#pragma once

#include "minwindef.h"

// WINAPI expands to nothing here, so any function of this shape fits.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
