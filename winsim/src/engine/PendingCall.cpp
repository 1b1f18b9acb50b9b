// A call in flight: its answers as they come, the faults they show, and the reply as the application decodes it.
#include "PendingCall.h"

#include <utility>

#include <windows.h>

#include "StandardCodec.h"

namespace winsim {

namespace {

// Well-formed UTF-8 is exactly the text that survives the trip through UTF-16, where each malformed sequence
// becomes U+FFFD.
bool ValidUtf8Text(const std::string& text) {
  // MultiByteToWideChar rejects a zero length, so empty text is settled here; it is trivially
  // valid.
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // The first call, with no buffer, returns the UTF-16 length. Without MB_ERR_INVALID_CHARS,
  // malformed bytes are replaced rather than making the call fail.
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
  const int wideLength = static_cast<int>(wide.size());
  std::string back(
      static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, back.data(), static_cast<int>(back.size()), nullptr,
                      nullptr);
  // For example, a lone byte 0xC3 becomes U+FFFD, which converts back as the three bytes EF BF BD,
  // so back differs from text.
  return back == text;
}

}  // namespace

bool ValidUtf8(const flutter::EncodableValue& value) {
  // Recurses into lists and maps; numbers, booleans, null and typed lists hold no text and pass.
  if (const auto* text = std::get_if<std::string>(&value)) return ValidUtf8Text(*text);
  if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    for (const flutter::EncodableValue& element : *list) {
      if (!ValidUtf8(element)) return false;
    }
  }
  if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    for (const auto& [key, entry] : *map) {
      // Keys are EncodableValues too, so a string key is checked exactly like a string value.
      if (!ValidUtf8(key) || !ValidUtf8(entry)) return false;
    }
  }
  return true;
}

HostReply DecodeReply(const std::vector<uint8_t>& envelope) {
  HostReply reply;
  flutter::internal::Envelope decoded;
  // The value, the error code and the error message, when present, must all be valid UTF-8. Any
  // failure makes the whole reply kMalformed, carrying no value.
  const bool valid = flutter::internal::ReadEnvelope(envelope.data(), envelope.size(), decoded) &&
                     ValidUtf8(decoded.value) && ValidUtf8(flutter::EncodableValue(decoded.code)) &&
                     (!decoded.message || ValidUtf8(flutter::EncodableValue(*decoded.message)));
  if (!valid) {
    reply.kind = HostReply::Kind::kMalformed;
    return reply;
  }
  using Kind = flutter::internal::Envelope::Kind;
  // Any envelope kind other than success or error maps to kNotImplemented.
  reply.kind = decoded.kind == Kind::kSuccess ? HostReply::Kind::kSuccess
               : decoded.kind == Kind::kError ? HostReply::Kind::kError
                                              : HostReply::Kind::kNotImplemented;
  reply.value = std::move(decoded.value);
  reply.code = std::move(decoded.code);
  reply.message = std::move(decoded.message);
  return reply;
}

void FaultLog::Add(EngineFault fault, const std::string& channel, const std::string& method) {
  std::lock_guard lock(mutex_);
  records_.push_back({fault, channel, method});
}

std::vector<EngineFaultRecord> FaultLog::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// Held by every copy of a call's reply: when the last one goes unanswered, the call has none.
class PendingCall::ReplyGuard {
 public:
  // The guard owns a reference to the call, keeping it alive as long as any copy of the reply
  // exists.
  explicit ReplyGuard(std::shared_ptr<PendingCall> call) : call_(std::move(call)) {}
  // Runs when the last copy of the reply is destroyed. Abandon does nothing if an answer already
  // came.
  ~ReplyGuard() { call_->Abandon(); }
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;

  PendingCall& Call() const { return *call_; }

 private:
  std::shared_ptr<PendingCall> call_;
};

PendingCall::PendingCall(std::string channel, std::string method, std::thread::id platformThread,
                         std::shared_ptr<FaultLog> faults)
    : channel_(std::move(channel)),
      method_(std::move(method)),
      platformThread_(platformThread),
      faults_(std::move(faults)) {}

flutter::BinaryReply PendingCall::MakeReply() {
  // One guard is shared by every copy of the returned function, so all copies count as one reply
  // whose loss is noticed once.
  auto guard = std::make_shared<ReplyGuard>(shared_from_this());
  return [guard](const uint8_t* bytes, size_t size) { guard->Call().Answer(bytes, size); };
}

void PendingCall::Answer(const uint8_t* bytes, size_t size) {
  // An off-thread answer is recorded as a fault but still counted like any other.
  if (std::this_thread::get_id() != platformThread_) {
    faults_->Add(EngineFault::kReplyOffPlatformThread, channel_, method_);
  }
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    // Only the first answer's bytes are kept, and an empty answer leaves firstReply_ empty. Each
    // later answer only raises the count, which Outcome turns into kTwoReplies.
    again = ++replies_ > 1;
    if (!again && size > 0) firstReply_.assign(bytes, bytes + size);
  }
  if (again) faults_->Add(EngineFault::kSecondReply, channel_, method_);
  // Waiters wake after the lock is released and re-check Done under it.
  changed_.notify_all();
}

void PendingCall::Abandon() {
  {
    std::lock_guard lock(mutex_);
    // A reply already came, so losing the function is normal and no fault is recorded.
    if (replies_ > 0) return;
    abandoned_ = true;
  }
  faults_->Add(EngineFault::kNoReply, channel_, method_);
  changed_.notify_all();
}

void PendingCall::HandlerReturned() {
  {
    std::lock_guard lock(mutex_);
    handlerReturned_ = true;
  }
  changed_.notify_all();
}

void PendingCall::Undelivered(HostReply::Kind kind) {
  {
    std::lock_guard lock(mutex_);
    // A later call overwrites the kind, and Outcome gives it precedence over any reply.
    undelivered_ = kind;
  }
  changed_.notify_all();
}

// A reply given during the handler waits for the handler's return, so that a second one is seen.
bool PendingCall::Done() const { return undelivered_ || abandoned_ || (replies_ > 0 && handlerReturned_); }

HostReply PendingCall::Outcome() const {
  HostReply reply;
  // Undelivered wins. Otherwise replies_ is zero only when the reply was abandoned, because Done
  // requires a reply or abandonment.
  if (undelivered_) {
    reply.kind = *undelivered_;
  } else if (replies_ == 0) {
    reply.kind = HostReply::Kind::kNoReply;
  } else {
    reply = DecodeReply(firstReply_);
    // With two or more answers the kind becomes kTwoReplies, while value, code and message stay
    // those decoded from the first answer.
    if (replies_ > 1) reply.kind = HostReply::Kind::kTwoReplies;
  }
  return reply;
}

HostReply PendingCall::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Done is checked under mutex_ on every wake. If limit passes first, a default-constructed
  // HostReply is returned without consulting Outcome.
  if (!changed_.wait_for(lock, limit, [this] { return Done(); })) return HostReply{};
  return Outcome();
}

}  // namespace winsim
