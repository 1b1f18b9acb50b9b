// A method call in flight from the application, its answers, and the engine's record of misuse.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <flutter/binary_messenger.h>
#include <winsim/HostApp.h>

namespace winsim {

// Thread-safe.
class FaultLog {
 public:
  void Add(EngineFault fault, const std::string& channel, const std::string& method);
  std::vector<EngineFaultRecord> Records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<EngineFaultRecord> records_;
};

// One call's progress. Thread-safe.
class PendingCall : public std::enable_shared_from_this<PendingCall> {
 public:
  PendingCall(std::string channel, std::string method, std::thread::id platformThread,
              std::shared_ptr<FaultLog> faults);

  // The reply the handler receives; answering twice, off the platform thread or never is noted as a fault.
  flutter::BinaryReply MakeReply();
  void HandlerReturned();
  void Undelivered(HostReply::Kind kind);  // no handler, or the engine stopped

  // Waits until the outcome is known or `limit` passes.
  HostReply Wait(std::chrono::milliseconds limit);

 private:
  class ReplyGuard;
  void Answer(const uint8_t* bytes, size_t size);
  void Abandon();
  bool Done() const;
  HostReply Outcome() const;

  const std::string channel_;
  const std::string method_;
  const std::thread::id platformThread_;
  const std::shared_ptr<FaultLog> faults_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool handlerReturned_ = false;
  bool abandoned_ = false;
  int replies_ = 0;
  std::vector<uint8_t> firstReply_;
  std::optional<HostReply::Kind> undelivered_;
};

// Decodes a reply envelope as the application does: kMalformed for a bad envelope or invalid UTF-8.
HostReply DecodeReply(const std::vector<uint8_t>& envelope);
// Whether every string in the value (keys included) is valid UTF-8, as the application's decoder demands.
bool ValidUtf8(const flutter::EncodableValue& value);

}  // namespace winsim
