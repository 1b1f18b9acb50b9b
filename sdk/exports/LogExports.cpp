// The log exports.
#include <exception>

#include "core/Logger.h"

void ZkSetLogLevel(ZK_LOG_LEVEL level) { SetLogLevel(level); }

int ZkSetLogFile(const std::string& folder) {
  // Any std::exception from SetLogFile is caught, so a failure gives -1 and an error line instead
  // of leaving the export.
  try {
    SetLogFile(folder, 0x500000, 3);
    return 0;
  } catch (const std::exception& error) {
    LogError("Failed to set log file: {}", error.what());
    return -1;
  }
}

void ZkSetLogCallback(ZkLogCallback callback, void* user) { SetLogCallback(callback, user); }

void ZkClearLogCallback() { ClearLogCallback(); }
