// The callback sink and the application's callback registration.
#include "ZkCallbackSink.h"

#include <string>

#include "GiveUpCount.h"
#include "Logger.h"

namespace {

std::mutex callbackMutex;
ZkLogCallback currentCallback = nullptr;
void* currentUser = nullptr;
thread_local bool callingBack = false;

ZK_LOG_LEVEL ToZkLogLevel(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
    case spdlog::level::warn:
    case spdlog::level::err:
    case spdlog::level::critical:
    case spdlog::level::off: return static_cast<ZK_LOG_LEVEL>(level);
    default: return ZK_LOG_LEVEL_INFO;
  }
}

// Marks this thread as inside the callback for the guard's lifetime.
struct CallingBack {
  CallingBack() { callingBack = true; }
  ~CallingBack() { callingBack = false; }
};

}  // namespace

bool ZkCallbackSink::IsCallingBack() { return callingBack; }

void ZkCallbackSink::sink_it_(const spdlog::details::log_msg& message) {
  spdlog::memory_buf_t formatted;
  formatter_->format(message, formatted);
  std::size_t length = formatted.size();
  while (length > 0 && (formatted[length - 1] == '\r' || formatted[length - 1] == '\n')) --length;
  const std::string text(formatted.data(), length);

  std::lock_guard lock(callbackMutex);
  if (currentCallback == nullptr) return;
  CallingBack guard;
  const GiveUpCount::Kept giveUps;
  try {
    currentCallback(ToZkLogLevel(message.level), text.c_str(), currentUser);
  } catch (...) {
    // dropped with its line: lines are written where no exception may leave, in destructors and exports
  }
}

void SetLogCallback(ZkLogCallback callback, void* user) {
  std::lock_guard lock(callbackMutex);
  currentCallback = callback;
  currentUser = user;
}

void ClearLogCallback() { SetLogCallback(nullptr, nullptr); }
