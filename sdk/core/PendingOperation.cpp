// The answer of an operation whose feature this build does not carry yet.
#include "PendingOperation.h"

#include "Logger.h"

int PendingOperation(const char* function, int line) {
  LogError("[{}][{}] Not supported yet", function, line);
  return -1;
}
