// The process-wide logger, the log-call routine every SDK line goes through and the log calls that write a site's
// prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "LogSite.h"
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
// Keeps the lines this thread writes while one lives, and writes them, in their order, when the outermost one ends.
// Declared before a lock that an export takes, it writes its holder's lines after the release, so that a log
// callback may use the camera the lines are about.
class DeferredLines {
 public:
  DeferredLines();
  ~DeferredLines();
  DeferredLines(const DeferredLines&) = delete;
  DeferredLines& operator=(const DeferredLines&) = delete;

  // Whether this one keeps a line (only the outermost on a thread does).
  bool Any() const { return !kept.empty(); }
  // Drops the lines this one keeps.
  void Discard() { kept.clear(); }
  // Keeps a formatted line of the outermost one on this thread; false when this thread has none. A line that cannot
  // be kept for want of memory is dropped, as the logger drops one it cannot write: nothing is thrown.
  static bool Keep(ZK_LOG_LEVEL level, std::string_view text) noexcept;

 private:
  std::vector<std::pair<ZK_LOG_LEVEL, std::string>> kept;  // the outermost one's
};

// Drops the lines this thread writes while one lives, however it is left; other threads' lines and the level stay as
// they are. Thread-confined: the flag it sets is its thread's.
class QuietLines {
 public:
  QuietLines();
  ~QuietLines();
  QuietLines(const QuietLines&) = delete;
  QuietLines& operator=(const QuietLines&) = delete;

 private:
  bool wasQuiet;  // an enclosing one's
};

namespace logcall {
// Writes one line at `level` when the logger passes it; formats only then.
void Write(ZK_LOG_LEVEL level, fmt::string_view format, fmt::format_args args);
// The same behind the prefix "[tag][line] " of `site`.
void Write(ZK_LOG_LEVEL level, const LogSite& site, fmt::string_view format, fmt::format_args args);

// A log call at `level` that writes the prefix "[tag][line] " of its site before the message.
template <ZK_LOG_LEVEL level>
struct AtSite {
  template <typename... Args>
  void operator()(LogSite site, fmt::format_string<Args...> format, Args&&... args) const {
    Write(level, site, format, fmt::make_format_args(args...));
  }
};

// A log call at `level` for a format that spells its own prefix: its first two fields take the site's tag and line.
template <ZK_LOG_LEVEL level>
struct Spelled {
  template <typename... Args>
  void operator()(LogSite site, fmt::format_string<std::string_view, std::uint_least32_t, Args...> format,
                  Args&&... args) const {
    Write(level, format, fmt::make_format_args(site.tag, site.line, args...));
  }
};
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

// The log calls that write a site's prefix: LogErrorAt("ZkCamera::Open", "Failed to create streamer").
inline constexpr logcall::AtSite<ZK_LOG_LEVEL_TRACE> LogTraceAt;
inline constexpr logcall::AtSite<ZK_LOG_LEVEL_DEBUG> LogDebugAt;
inline constexpr logcall::AtSite<ZK_LOG_LEVEL_INFO> LogInfoAt;
inline constexpr logcall::AtSite<ZK_LOG_LEVEL_WARN> LogWarnAt;
inline constexpr logcall::AtSite<ZK_LOG_LEVEL_ERROR> LogErrorAt;

// Those for the texts that spell their prefix otherwise: LogErrorSpelled(function, "[{}][{}]Failed ...").
inline constexpr logcall::Spelled<ZK_LOG_LEVEL_WARN> LogWarnSpelled;
inline constexpr logcall::Spelled<ZK_LOG_LEVEL_ERROR> LogErrorSpelled;
