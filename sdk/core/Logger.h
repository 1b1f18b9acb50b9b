// The process-wide logger and the log-call routine every SDK line goes through.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "zelkorsdk.h"

namespace spdlog {
class logger;
}

// The current logger, built on first use. Thread-safe; takes no lock once the logger exists.
std::shared_ptr<spdlog::logger> GetLogger();
// Builds and publishes a new logger over the current sinks; the caller holds the logger mutex.
void CreateLogger();
void SetLogLevel(int level);
int GetLogLevel();
// Adds the rotating file folder + "/zrlog.log" and rebuilds the logger; throws std::exception on failure,
// leaving the logger as it was.
void SetLogFile(const std::string& folder, std::size_t maxFileSize, std::size_t maxFiles);
void SetLogCallback(ZkLogCallback callback, void* user);
void ClearLogCallback();

namespace logcall {
// Writes one line at `level` when the logger passes it; formats only then.
void Write(ZK_LOG_LEVEL level, fmt::string_view format, fmt::format_args args);
}  // namespace logcall

template <typename... Args>
void LogTrace(fmt::format_string<Args...> format, Args&&... args) {
  logcall::Write(ZK_LOG_LEVEL_TRACE, format, fmt::make_format_args(args...));
}

template <typename... Args>
void LogDebug(fmt::format_string<Args...> format, Args&&... args) {
  logcall::Write(ZK_LOG_LEVEL_DEBUG, format, fmt::make_format_args(args...));
}

template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
  logcall::Write(ZK_LOG_LEVEL_INFO, format, fmt::make_format_args(args...));
}

template <typename... Args>
void LogWarn(fmt::format_string<Args...> format, Args&&... args) {
  logcall::Write(ZK_LOG_LEVEL_WARN, format, fmt::make_format_args(args...));
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
  logcall::Write(ZK_LOG_LEVEL_ERROR, format, fmt::make_format_args(args...));
}
