// The application's engine for plug-in tests and sample hosts: a platform thread with a message loop owning the
// plug-in registrar, method calls encoded and replies decoded with the standard codec, and the application's side
// recording every method the plug-ins invoke. Never included by plug-in code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <flutter/encodable_value.h>
#include <flutter_plugin_registrar.h>

namespace winsim {

// Values as a Dart application sends them.
namespace dart {
// An integer is int32 when it lies in -2^31..2^31-1, else int64.
flutter::EncodableValue Int(int64_t value);
flutter::EncodableValue Double(double value);
flutter::EncodableValue Bool(bool value);
flutter::EncodableValue String(std::string text);
flutter::EncodableValue Null();
flutter::EncodableValue Bytes(std::vector<uint8_t> bytes);  // Uint8List
flutter::EncodableValue Int32List(std::vector<int32_t> values);
flutter::EncodableValue Int64List(std::vector<int64_t> values);
flutter::EncodableValue Float32List(std::vector<float> values);
flutter::EncodableValue Float64List(std::vector<double> values);
flutter::EncodableValue List(std::initializer_list<flutter::EncodableValue> values);
flutter::EncodableValue Map(
    std::initializer_list<std::pair<const flutter::EncodableValue, flutter::EncodableValue>> entries);
}  // namespace dart

// The application's view of one call's outcome.
struct HostReply {
  enum class Kind {
    kSuccess,
    kError,
    kNotImplemented,  // the empty reply
    kNoHandler,       // nothing installed on the channel
    kNoReply,         // the result object was destroyed unanswered
    kTwoReplies,      // the handler answered more than once (the first answer is in the other members)
    kMalformed,       // a reply the application's decoder refuses (bad envelope, invalid UTF-8)
    kStopped,         // the engine had stopped delivering calls
    kTimedOut,        // no answer within the call's limit
  };
  Kind kind = Kind::kTimedOut;
  flutter::EncodableValue value;  // the success value, or the error's details
  std::string code;               // error only
  std::optional<std::string> message;

  bool IsSuccess() const { return kind == Kind::kSuccess; }
};

// One method a plug-in invoked on the application's side, decoded as the application reads it.
struct HostEvent {
  std::string channel;
  std::string method;
  flutter::EncodableValue arguments;
};

// Misuse of the engine seen while it ran.
enum class EngineFault {
  kSecondReply,              // a call answered again
  kNoReply,                  // a call's result destroyed unanswered
  kReplyOffPlatformThread,   // a call answered on another thread
  kInvokeOffPlatformThread,  // a method invoked on the application's side from another thread
  kMalformedEvent,           // an invoked method the application's decoder refuses (dropped)
};
struct EngineFaultRecord {
  EngineFault fault;
  std::string channel;
  std::string method;
};

// Readable one-line texts, for failure messages and sample hosts: {"a": 1, "b": [true, null]}.
std::string ToText(const flutter::EncodableValue& value);
std::string ToText(const HostReply& reply);
std::string ToText(EngineFault fault);

// A plug-in's C registration function.
using PluginRegistration = void (*)(FlutterDesktopPluginRegistrarRef registrar);

// One engine. Thread-safe: every member may be called from any thread but the platform thread. Several engines can
// live in one process, each with its own platform thread and registrar.
class HostApp {
 public:
  static constexpr std::chrono::milliseconds kLimit{10000};

  HostApp();
  // Shutdown.
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Runs a plug-in's registration function with this engine's registrar on the platform thread.
  void Register(PluginRegistration registration);
  // Runs `work` on the platform thread and waits for it; an exception it throws is rethrown here.
  void RunOnPlatformThread(const std::function<void()>& work);

  // Encodes the call, delivers it on the platform thread through its message queue (after whatever was posted
  // there before) and returns the decoded reply, once the handler has returned and its result is answered or gone.
  HostReply Call(const std::string& channel, const std::string& method,
                 const flutter::EncodableValue& arguments = flutter::EncodableValue(),
                 std::chrono::milliseconds limit = kLimit);

  // Every method invoked on the application's side so far, in delivery order.
  std::vector<HostEvent> Events() const;
  // Waits for the first invoked method of `channel` and `method` that `matches` (any when empty) and that no
  // earlier WaitEvent returned; none when `limit` passes first.
  std::optional<HostEvent> WaitEvent(const std::string& channel, const std::string& method,
                                     const std::function<bool(const flutter::EncodableValue&)>& matches = nullptr,
                                     std::chrono::milliseconds limit = kLimit);
  std::vector<EngineFaultRecord> Faults() const;

  std::thread::id PlatformThread() const;
  // Stops delivering calls, then destroys the plug-ins on the platform thread, then ends its loop and joins it.
  // Later calls get kStopped. Idempotent.
  void Shutdown();

  class Engine;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace winsim
