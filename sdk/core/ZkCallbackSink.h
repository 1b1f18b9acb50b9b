// The sink that hands every line to the application's log callback.
#pragma once

#include <mutex>

#include <spdlog/sinks/base_sink.h>

// Thread-safe: the base holds its mutex around sink_it_, and the callback runs under the callback mutex,
// so replacing or clearing the callback waits for a call in flight.
class ZkCallbackSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // True while this thread is inside the application's callback; its own SDK lines are then dropped.
  static bool IsCallingBack();

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override {}
};
