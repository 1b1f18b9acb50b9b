// The SDK's exported functions, enumerations and records.
#pragma once

#include <string>

#if defined(_WIN32)
#if defined(ZELKORSDK_BUILD)
#define ZK_EXPORT __declspec(dllexport)
#else
#define ZK_EXPORT __declspec(dllimport)
#endif
#else
#define ZK_EXPORT __attribute__((visibility("default")))
#endif

// Log levels; the values are those of the logging library.
enum ZK_LOG_LEVEL {
  ZK_LOG_LEVEL_TRACE = 0,
  ZK_LOG_LEVEL_DEBUG = 1,
  ZK_LOG_LEVEL_INFO = 2,
  ZK_LOG_LEVEL_WARN = 3,
  ZK_LOG_LEVEL_ERROR = 4,
  ZK_LOG_LEVEL_CRITICAL = 5,
  ZK_LOG_LEVEL_OFF = 6,
};

// Receives every written line, formatted, without its line end. `message` is valid only during the call.
// The callback must not log through the SDK nor call the log exports.
typedef void (*ZkLogCallback)(ZK_LOG_LEVEL level, const char* message, void* user);

// Library

// Logs the greeting and the SDK version at info level.
ZK_EXPORT void HelloZelkorSDK();

// Logging

ZK_EXPORT void ZkSetLogLevel(ZK_LOG_LEVEL level);
// Adds the rotating log file folder + "/zrlog.log" (5 MiB, 3 files), creating the folder; 0 or -1.
ZK_EXPORT int ZkSetLogFile(const std::string& folder);
ZK_EXPORT void ZkSetLogCallback(ZkLogCallback callback, void* user);
// Removes the callback; returns after any call of the old callback has ended.
ZK_EXPORT void ZkClearLogCallback();
