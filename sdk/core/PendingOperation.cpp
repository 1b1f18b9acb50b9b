// The answer of an operation whose feature this build does not carry yet.
#include "PendingOperation.h"

#include "Logger.h"

int PendingOperation(LogSite site) {
  LogErrorAt(site, "Not supported yet");
  return -1;
}
