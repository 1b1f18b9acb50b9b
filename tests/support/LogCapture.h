// Collects the SDK's log lines through the exported log callback while it lives.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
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
    return Holds(message);
  }

  // Runs `action` on the logging thread, once, when a line that Has would find arrives.
  void OnLine(std::string message, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    trigger_ = {std::move(message), std::move(action), false};
  }

  // Runs `action` on the logging thread, once, when a line whose text holds `part` arrives.
  void OnLineHolding(std::string part, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    trigger_ = {std::move(part), std::move(action), true};
  }

  static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

 private:
  // Under the lock.
  bool Holds(const std::string& message) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& line) { return EndsWith(line.text, message); });
  }

  static void Receive(ZK_LOG_LEVEL level, const char* message, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::function<void()> action;
    {
      std::lock_guard lock(self->mutex_);
      self->lines_.push_back({level, message, user});
      if (self->trigger_.action && self->trigger_.Fires(message)) action = std::exchange(self->trigger_.action, {});
    }
    if (action) action();
  }

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  struct Trigger {
    std::string message;
    std::function<void()> action;
    bool anywhere = false;  // `message` anywhere in the line, else at its end
    bool Fires(const std::string& text) const {
      return anywhere ? text.find(message) != std::string::npos : EndsWith(text, message);
    }
  } trigger_;
};
