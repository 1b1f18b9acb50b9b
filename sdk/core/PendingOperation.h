// The answer of an operation whose feature this build does not carry yet.
#pragma once

#include "LogSite.h"

// Logs "[<function>][<line>] Not supported yet" at error level; -1.
int PendingOperation(LogSite site);
