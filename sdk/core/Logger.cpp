// The logger's state, its build and the log file.
#include "Logger.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "ZkCallbackSink.h"

namespace {

constexpr const char* kLoggerName = "Zelkor";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";
constexpr const char* kLineEnd = "\r\n";

// Guards storedLevel, fileSink, sinks and callbackSink, and every rebuild of the logger.
std::mutex loggerMutex;
int storedLevel = ZK_LOG_LEVEL_INFO;
std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> fileSink;
std::vector<spdlog::sink_ptr> sinks;
std::shared_ptr<ZkCallbackSink> callbackSink;
// Atomic so that writers read the current logger without the mutex; a writer holding the old
// logger keeps it alive across a rebuild.
std::atomic<std::shared_ptr<spdlog::logger>> currentLogger;

// The first DeferredLines alive on this thread; nested instances leave their lines to it.
thread_local DeferredLines* outermostDeferral = nullptr;
thread_local bool quietThread = false;

// Each listed level is cast directly, so it must share spdlog's number; INFO and unknown values
// give info.
spdlog::level::level_enum ToSpdlogLevel(int level) {
  switch (level) {
    case ZK_LOG_LEVEL_TRACE:
    case ZK_LOG_LEVEL_DEBUG:
    case ZK_LOG_LEVEL_WARN:
    case ZK_LOG_LEVEL_ERROR:
    case ZK_LOG_LEVEL_CRITICAL:
    case ZK_LOG_LEVEL_OFF: return static_cast<spdlog::level::level_enum>(level);
    default: return spdlog::level::info;
  }
}

void EnsureFolder(const std::string& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    throw std::runtime_error("Failed to create log folder: " + folder);
  }
}

// Creates and removes a file of a fresh name, so no file of the user's is touched.
void ProbeWritable(const std::string& folder) {
  // Tries up to 8 random names, each created with "wx" so an existing file is never opened. A
  // failure whose name does not exist means the folder refuses files, and that ends the tries.
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string probe = fmt::format("{}/zrlog-probe-{:08x}{:08x}.tmp", folder, random(), random());
    std::FILE* file = std::fopen(probe.c_str(), "wx");
    if (file != nullptr) {
      std::fclose(file);
      std::filesystem::remove(probe);
      return;
    }
    std::error_code error;
    if (!std::filesystem::exists(probe, error)) break;  // not a name clash: the folder refuses the file
  }
  throw std::runtime_error("Log folder is not writable: " + folder);
}

}  // namespace

std::shared_ptr<spdlog::logger> GetLogger() {
  // Reads without the lock first, then checks again under it, so only one thread builds the
  // logger.
  std::shared_ptr<spdlog::logger> logger = currentLogger.load();
  if (logger) return logger;
  std::lock_guard lock(loggerMutex);
  logger = currentLogger.load();
  if (!logger) {
    CreateLogger();
    logger = currentLogger.load();
  }
  return logger;
}

// Both callers here hold loggerMutex. The callback sink is made once and reused by every rebuild,
// while the file sink comes from the last SetLogFile.
void CreateLogger() {
  sinks.clear();
  if (fileSink) sinks.push_back(fileSink);
  sinks.push_back(std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic));
  if (!callbackSink) callbackSink = std::make_shared<ZkCallbackSink>();
  sinks.push_back(callbackSink);

  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  // Flushes after each line at info or above.
  logger->flush_on(spdlog::level::info);
  logger->set_level(ToSpdlogLevel(storedLevel));
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, kLineEnd));
  currentLogger.store(std::move(logger));
}

// The level is kept even before a logger exists, so CreateLogger applies it later.
void SetLogLevel(int level) {
  std::lock_guard lock(loggerMutex);
  storedLevel = level;
  if (auto logger = currentLogger.load()) logger->set_level(ToSpdlogLevel(level));
}

int GetLogLevel() {
  std::lock_guard lock(loggerMutex);
  return storedLevel;
}

DeferredLines::DeferredLines() {
  // Only the outermost instance on the thread registers; inner instances do nothing at all.
  if (outermostDeferral == nullptr) outermostDeferral = this;
}

DeferredLines::~DeferredLines() {
  if (outermostDeferral != this) return;
  outermostDeferral = nullptr;
  if (kept.empty()) return;
  // When the outermost instance ends, the kept lines are written in their order through the
  // current logger.
  const std::shared_ptr<spdlog::logger> logger = GetLogger();
  for (const auto& [level, text] : kept) logger->log(spdlog::source_loc{}, ToSpdlogLevel(level), text);
}

// Returns true whenever a deferral is active, even if the line was lost to an allocation failure,
// so the caller never writes it directly.
bool DeferredLines::Keep(ZK_LOG_LEVEL level, std::string_view text) noexcept {
  if (outermostDeferral == nullptr) return false;
  try {
    outermostDeferral->kept.emplace_back(level, std::string(text));
  } catch (const std::bad_alloc&) {
    // dropped: the holder may be a platform thread inside a section
  }
  return true;
}

// Saves the previous flag, so nested instances restore it in turn.
QuietLines::QuietLines() : wasQuiet(std::exchange(quietThread, true)) {}

QuietLines::~QuietLines() { quietThread = wasQuiet; }

void SetLogFile(const std::string& folder, std::size_t maxFileSize, std::size_t maxFiles) {
  // Both checks throw std::runtime_error before the lock is taken; the new sink then replaces any
  // earlier file sink.
  EnsureFolder(folder);
  ProbeWritable(folder);
  auto sink =
      std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/zrlog.log", maxFileSize, maxFiles, false);
  std::lock_guard lock(loggerMutex);
  fileSink = std::move(sink);
  CreateLogger();
}

namespace logcall {

namespace {

// The line, behind the prefix of `site` when there is one.
void WriteLine(ZK_LOG_LEVEL level, const LogSite* site, fmt::string_view format, fmt::format_args args) {
  if (ZkCallbackSink::IsCallingBack() || quietThread) return;  // a line caused by the callback itself, or kept quiet
  const std::shared_ptr<spdlog::logger> logger = GetLogger();
  const spdlog::level::level_enum spdlogLevel = static_cast<spdlog::level::level_enum>(level);
  // The level is tested before formatting, so filtered lines are never built.
  if (!logger || !logger->should_log(spdlogLevel)) return;
  fmt::memory_buffer text;
  if (site != nullptr) fmt::format_to(std::back_inserter(text), "[{}][{}] ", site->tag, site->line);
  fmt::vformat_to(std::back_inserter(text), format, args);
  if (DeferredLines::Keep(level, std::string_view(text.data(), text.size()))) return;
  logger->log(spdlog::source_loc{}, spdlogLevel, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace

void Write(ZK_LOG_LEVEL level, fmt::string_view format, fmt::format_args args) {
  WriteLine(level, nullptr, format, args);
}

void Write(ZK_LOG_LEVEL level, const LogSite& site, fmt::string_view format, fmt::format_args args) {
  WriteLine(level, &site, format, args);
}

}  // namespace logcall
