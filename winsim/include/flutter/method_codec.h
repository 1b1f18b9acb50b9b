// A codec for method calls and their reply envelopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "method_call.h"
#include "method_result.h"

namespace flutter {

// Base of method codecs: each public call forwards unchanged to its protected pure virtual
// Internal counterpart, so a concrete codec defines the wire format by overriding the five
// Internal methods.
template <typename T>
class MethodCodec {
 public:
  MethodCodec() = default;
  virtual ~MethodCodec() = default;
  // Not copyable; MethodChannel keeps only a pointer to its codec, so the codec must outlive every
  // channel using it.
  MethodCodec(const MethodCodec&) = delete;
  MethodCodec& operator=(const MethodCodec&) = delete;

  // Null for a malformed message.
  std::unique_ptr<MethodCall<T>> DecodeMethodCall(const uint8_t* message, size_t size) const {
    return DecodeMethodCallInternal(message, size);
  }
  // Decodes the whole vector; an empty one reaches the Internal method as its data() pointer with
  // size 0.
  std::unique_ptr<MethodCall<T>> DecodeMethodCall(const std::vector<uint8_t>& message) const {
    return DecodeMethodCallInternal(message.data(), message.size());
  }
  std::unique_ptr<std::vector<uint8_t>> EncodeMethodCall(const MethodCall<T>& call) const {
    return EncodeMethodCallInternal(call);
  }
  // Encodes the reply of a call that succeeded; `result` defaults to null and is forwarded as it
  // is, so the concrete codec decides how a success without a value is written.
  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelope(const T* result = nullptr) const {
    return EncodeSuccessEnvelopeInternal(result);
  }
  // Encodes the reply of a failed call: the code is required, the message defaults to empty text
  // and the details to null.
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelope(const std::string& error_code,
                                                            const std::string& error_message = "",
                                                            const T* error_details = nullptr) const {
    return EncodeErrorEnvelopeInternal(error_code, error_message, error_details);
  }
  // Answers `result` from a reply envelope (an empty one is NotImplemented); false, and no answer, when malformed.
  bool DecodeAndProcessResponseEnvelope(const uint8_t* response, size_t size, MethodResult<T>* result) const {
    // When this returns false, `result` has received no answer, and answering it is still up to
    // the caller.
    return DecodeAndProcessResponseEnvelopeInternal(response, size, result);
  }

 protected:
  // Gets the raw bytes and size untouched; returning null is how a malformed message is reported.
  virtual std::unique_ptr<MethodCall<T>> DecodeMethodCallInternal(const uint8_t* message, size_t size) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeMethodCallInternal(const MethodCall<T>& call) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelopeInternal(const T* result) const = 0;
  virtual std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelopeInternal(const std::string& error_code,
                                                                            const std::string& error_message,
                                                                            const T* error_details) const = 0;
  // Must answer `result` and return true, or return false without answering it, to keep the public
  // method's contract.
  virtual bool DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t size,
                                                        MethodResult<T>* result) const = 0;
};

}  // namespace flutter
