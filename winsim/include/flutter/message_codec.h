// A codec that turns one value into bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace flutter {

// Base of codecs for one value type T: each public call forwards to a protected pure virtual
// Internal method that a concrete codec overrides.
template <typename T>
class MessageCodec {
 public:
  MessageCodec() = default;
  virtual ~MessageCodec() = default;
  // Not copyable, so users hold a codec by pointer or reference.
  MessageCodec(const MessageCodec&) = delete;
  MessageCodec& operator=(const MessageCodec&) = delete;

  // Null for a malformed message.
  std::unique_ptr<T> DecodeMessage(const uint8_t* message, size_t size) const {
    return DecodeMessageInternal(message, size);
  }
  // Decodes every byte of the vector; for an empty one data() may be null with size 0, and the
  // Internal method receives exactly that.
  std::unique_ptr<T> DecodeMessage(const std::vector<uint8_t>& message) const {
    return DecodeMessageInternal(message.data(), message.size());
  }
  // The caller owns the returned bytes.
  std::unique_ptr<std::vector<uint8_t>> EncodeMessage(const T& message) const { return EncodeMessageInternal(message); }

 protected:
  virtual std::unique_ptr<T> DecodeMessageInternal(const uint8_t* message, size_t size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(const T& message) const = 0;
};

}  // namespace flutter
