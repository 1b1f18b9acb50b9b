#include "ChannelReplies.h"

#include <variant>

#include "Utf8Text.h"

namespace zelkorsdk {

using flutter::EncodableValue;

void ReplyInvalidHandle(ChannelResult& result) { result.Error("INVALID_HANDLE", "Camera handle not found"); }

void ReplyQuery(ChannelResult& result, int sdkResult, const std::string& failureText, EncodableValue value) {
  if (sdkResult == 0) {
    result.Success(value);
  } else {
    result.Error(kSdkErrorCode, failureText, EncodableValue(sdkResult));
  }
}

void ReplyAction(ChannelResult& result, int sdkResult) { result.Success(EncodableValue(sdkResult)); }

EncodableValue ExceptionText(const std::exception& error) { return EncodableValue(ValidUtf8(error.what())); }

void ReplyException(ChannelResult& result, const std::string& failureText, const std::exception& error) {
  result.Error(kSdkErrorCode, failureText, ExceptionText(error));
}

void ReplyInvalidArgument(ChannelResult& result, const std::invalid_argument& error) {
  result.Error("INVALID_ARGUMENT", ValidUtf8(error.what()));
}

const flutter::EncodableList& ListArgument(const EncodableValue* arguments, std::size_t count,
                                           const std::string& message) {
  const auto* list = arguments == nullptr ? nullptr : std::get_if<flutter::EncodableList>(arguments);
  if (list == nullptr || list->size() != count) throw std::invalid_argument(message);
  return *list;
}

}  // namespace zelkorsdk
