// The replies and argument shapes every handler of the "zelkorsdk" channel shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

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

// A number or enumeration as a 32-bit channel integer: the same bits, zero-extended when narrower.
template <class Number>
flutter::EncodableValue IntegerValue(const Number& value) {
  return flutter::EncodableValue(static_cast<int32_t>(value));
}
// An SDK text as a channel string (the text rule).
flutter::EncodableValue TextValue(const std::string& text);

// The exception's text as a channel string.
flutter::EncodableValue ExceptionText(const std::exception& error);

// The arguments as a list of exactly `count` elements; otherwise std::invalid_argument with `message`.
const flutter::EncodableList& ListArgument(const flutter::EncodableValue* arguments, std::size_t count,
                                           const std::string& message);

// The arguments as a list of exactly `count` 32-bit integers, read in order; a wrong element type throws
// std::bad_variant_access.
std::vector<int32_t> IntegerList(const flutter::EncodableValue* arguments, std::size_t count,
                                 const std::string& message);
// The arguments as a map; otherwise std::invalid_argument "Arguments must be a map".
const flutter::EncodableMap& MapArgument(const flutter::EncodableValue* arguments);
// The value under `key`; std::out_of_range when there is none.
const flutter::EncodableValue& MapValue(const flutter::EncodableMap& map, const char* key);
// The values of `keys` in a map argument, read in order as 32-bit integers (std::out_of_range for a missing key,
// std::bad_variant_access for another type).
std::vector<int32_t> IntegerMap(const flutter::EncodableValue* arguments, std::initializer_list<const char*> keys);
// A 32-bit integer sign-extended, a 64-bit one unchanged, anything else 0.
int64_t LenientInteger(const flutter::EncodableValue& value);

// The integer keys of a generic I2C call, read in order as lenient integers and narrowed to the SDK's widths; a
// "slvAddr" beyond seven bits becomes 0xFF, which the SDK refuses.
struct I2cArguments {
  int32_t handleId;
  uint8_t slvAddr;
  uint8_t regLen;
  uint32_t regAddr;
  uint16_t dataLen;
};
I2cArguments LenientI2cArguments(const flutter::EncodableMap& map);

// {"result": the SDK's result}, with "data" only when the result is 0.
flutter::EncodableMap ReadResult(int sdkResult, flutter::EncodableValue data);

}  // namespace zelkorsdk
