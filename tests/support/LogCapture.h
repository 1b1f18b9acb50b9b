// Collects the SDK's log lines through the exported log callback while it lives.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <zelkorsdk.h>

struct LogLine {
  ZK_LOG_LEVEL level;
  std::string text;
  void* user;
};

class LogCapture {
 public:
  LogCapture() { ZkSetLogCallback(&LogCapture::Receive, this); }
  ~LogCapture() { ZkClearLogCallback(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // True when a line's text ends with `message` (the message follows the date and level fields).
  bool Has(const std::string& message) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& line) { return EndsWith(line.text, message); });
  }

  static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

 private:
  static void Receive(ZK_LOG_LEVEL level, const char* message, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back({level, message, user});
  }

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};
