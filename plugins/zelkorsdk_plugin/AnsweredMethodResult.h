// A reply object that forwards to a shared one and records that the call was answered.
#pragma once

#include <memory>
#include <string>

#include <flutter/encodable_value.h>
#include <flutter/method_result.h>

namespace zelkorsdk {

// Every reply kind sets the shared flag before forwarding, so whoever holds the other reference to
// answered_ can see afterwards whether a reply went through this object.
class AnsweredMethodResult : public flutter::MethodResult<flutter::EncodableValue> {
 public:
  using Target = flutter::MethodResult<flutter::EncodableValue>;

  AnsweredMethodResult(std::shared_ptr<Target> target, std::shared_ptr<bool> answered)
      : target_(std::move(target)), answered_(std::move(answered)) {}

 protected:
  void SuccessInternal(const flutter::EncodableValue* value) override {
    *answered_ = true;
    // A null value is forwarded as a success with no value, which keeps it apart from a success
    // that carries a value.
    if (value == nullptr) {
      target_->Success();
    } else {
      target_->Success(*value);
    }
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const flutter::EncodableValue* details) override {
    *answered_ = true;
    // Error details are forwarded only when they are present.
    if (details == nullptr) {
      target_->Error(code, message);
    } else {
      target_->Error(code, message, *details);
    }
  }
  void NotImplementedInternal() override {
    *answered_ = true;
    target_->NotImplemented();
  }

 private:
  std::shared_ptr<Target> target_;
  std::shared_ptr<bool> answered_;
};

}  // namespace zelkorsdk
