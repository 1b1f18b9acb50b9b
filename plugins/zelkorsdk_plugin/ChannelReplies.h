// The replies and argument shapes every handler of the "zelkorsdk" channel shares.
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

#include <flutter/encodable_value.h>
#include <flutter/method_result.h>

namespace zelkorsdk {

using ChannelResult = flutter::MethodResult<flutter::EncodableValue>;

inline constexpr char kSdkErrorCode[] = "ZELKORSDK_ERROR";
inline constexpr char kHandleIdText[] = "Handle ID must be an integer";

// Error("INVALID_HANDLE", "Camera handle not found", null).
void ReplyInvalidHandle(ChannelResult& result);
// Result 0: Success(value); else Error("ZELKORSDK_ERROR", failureText, the result).
void ReplyQuery(ChannelResult& result, int sdkResult, const std::string& failureText, flutter::EncodableValue value);
// Success(the result), whatever it is.
void ReplyAction(ChannelResult& result, int sdkResult);
// Error("ZELKORSDK_ERROR", failureText, the exception's text).
void ReplyException(ChannelResult& result, const std::string& failureText, const std::exception& error);
// Error("INVALID_ARGUMENT", the exception's text, null).
void ReplyInvalidArgument(ChannelResult& result, const std::invalid_argument& error);

// The exception's text as a channel string.
flutter::EncodableValue ExceptionText(const std::exception& error);

// The arguments as a list of exactly `count` elements; otherwise std::invalid_argument with `message`.
const flutter::EncodableList& ListArgument(const flutter::EncodableValue* arguments, std::size_t count,
                                           const std::string& message);

}  // namespace zelkorsdk
