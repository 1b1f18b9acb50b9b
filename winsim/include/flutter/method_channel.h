// A named channel of method calls between the application and a plug-in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "encodable_value.h"
#include "method_call.h"
#include "method_codec.h"
#include "method_result.h"

namespace flutter {

template <typename T>
using MethodCallHandler = std::function<void(const MethodCall<T>& call, std::unique_ptr<MethodResult<T>> result)>;

// Used on the engine's platform thread only. The handler stays installed on the messenger after this object is
// destroyed; the messenger and the codec must outlive it.
template <typename T = EncodableValue>
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  // Calls `method` on the application's side; `result`, when given, receives its reply.
  void InvokeMethod(const std::string& method, std::unique_ptr<T> arguments,
                    std::unique_ptr<MethodResult<T>> result = nullptr);
  // Each incoming call is decoded and passed to `handler` with its result; an empty handler removes it.
  void SetMethodCallHandler(MethodCallHandler<T> handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MethodCodec<T>* codec_;
};

extern template class MethodChannel<EncodableValue>;

}  // namespace flutter
