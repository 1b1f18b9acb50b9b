// The process's default thread pool, in its original form.
#pragma once

#include "minwinbase.h"
#include "winnt.h"

// Runs `function(context)` on a pool thread; the pool grows while its threads are busy.
BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags);
