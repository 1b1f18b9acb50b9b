// The reply to one method call: exactly one of Success, Error or NotImplemented.
#pragma once

#include <string>

#include "encodable_value.h"

namespace flutter {

// Reply object a handler answers through; T defaults to EncodableValue. Each public call forwards
// to a protected virtual, passing the value's address or null when there is none, so an
// implementation tells "no value" from a value by the pointer alone.
template <typename T = EncodableValue>
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;
  // Not copyable, so one reply keeps a single identity that handlers pass around by pointer.
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const T& result) { SuccessInternal(&result); }
  void Success() { SuccessInternal(nullptr); }
  void Error(const std::string& error_code, const std::string& error_message, const T& error_details) {
    ErrorInternal(error_code, error_message, &error_details);
  }
  // An empty message travels as null.
  void Error(const std::string& error_code, const std::string& error_message = "") {
    ErrorInternal(error_code, error_message, nullptr);
  }
  void NotImplemented() { NotImplementedInternal(); }

 protected:
  // The pointer may address a temporary of the caller, so implementations copy anything they must
  // keep past the call.
  virtual void SuccessInternal(const T* result) = 0;
  virtual void ErrorInternal(const std::string& error_code, const std::string& error_message,
                             const T* error_details) = 0;
  virtual void NotImplementedInternal() = 0;
};

}  // namespace flutter
