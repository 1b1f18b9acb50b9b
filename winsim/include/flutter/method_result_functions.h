// A method result whose three outcomes call the given functions (each may be empty).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "method_result.h"

namespace flutter {

// These signatures match MethodResult's protected virtuals, so a null pointer reaches the callable
// as "no value".
template <typename T>
using ResultHandlerSuccess = std::function<void(const T* result)>;
template <typename T>
using ResultHandlerError =
    std::function<void(const std::string& error_code, const std::string& error_message, const T* error_details)>;
template <typename T>
using ResultHandlerNotImplemented = std::function<void()>;

// Each outcome calls its own callable, stored at construction; an empty std::function makes that
// outcome a no-op.
template <typename T = EncodableValue>
class MethodResultFunctions : public MethodResult<T> {
 public:
  // The handlers are moved in, which leaves the caller's std::function objects valid but
  // unspecified.
  MethodResultFunctions(ResultHandlerSuccess<T> on_success, ResultHandlerError<T> on_error,
                        ResultHandlerNotImplemented<T> on_not_implemented)
      : on_success_(std::move(on_success)),
        on_error_(std::move(on_error)),
        on_not_implemented_(std::move(on_not_implemented)) {}

 protected:
  void SuccessInternal(const T* result) override {
    // The emptiness test is needed because calling an empty std::function throws
    // std::bad_function_call.
    if (on_success_) on_success_(result);
  }
  void ErrorInternal(const std::string& error_code, const std::string& error_message, const T* error_details) override {
    if (on_error_) on_error_(error_code, error_message, error_details);
  }
  void NotImplementedInternal() override {
    if (on_not_implemented_) on_not_implemented_();
  }

 private:
  ResultHandlerSuccess<T> on_success_;
  ResultHandlerError<T> on_error_;
  ResultHandlerNotImplemented<T> on_not_implemented_;
};

}  // namespace flutter
