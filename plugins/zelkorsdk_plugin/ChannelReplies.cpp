// The shared replies of the channel's handlers and the readers of their argument shapes.
#include "ChannelReplies.h"

#include <variant>

#include "Utf8Text.h"

namespace zelkorsdk {

using flutter::EncodableValue;

namespace {

// The highest seven-bit I2C address; anything above it is replaced by kRefusedI2cAddress.
constexpr uint64_t kMaxI2cAddress = 0x7F;
constexpr uint8_t kRefusedI2cAddress = 0xFF;

}  // namespace

void ReplyInvalidHandle(ChannelResult& result) { result.Error("INVALID_HANDLE", "Camera handle not found"); }

// Only result 0 succeeds; any other result becomes the error's details, so the caller can read the
// SDK's code.
void ReplyQuery(ChannelResult& result, int sdkResult, const std::string& failureText, EncodableValue value) {
  if (sdkResult == 0) {
    result.Success(value);
  } else {
    result.Error(kSdkErrorCode, failureText, EncodableValue(sdkResult));
  }
}

// Never an error: a result of -1 comes back as a success with value -1, for the caller to judge.
void ReplyAction(ChannelResult& result, int sdkResult) { result.Success(EncodableValue(sdkResult)); }

EncodableValue TextValue(const std::string& text) { return EncodableValue(ValidUtf8(text)); }

EncodableValue ExceptionText(const std::exception& error) { return EncodableValue(ValidUtf8(error.what())); }

void ReplyException(ChannelResult& result, const std::string& failureText, const std::exception& error) {
  result.Error(kSdkErrorCode, failureText, ExceptionText(error));
}

void ReplyInvalidArgument(ChannelResult& result, const std::invalid_argument& error) {
  result.Error("INVALID_ARGUMENT", ValidUtf8(error.what()));
}

const flutter::EncodableList& ListArgument(const EncodableValue* arguments, std::size_t count,
                                           const std::string& message) {
  // A null argument, a value that is not a list and a list of the wrong length all throw the same
  // message.
  const auto* list = arguments == nullptr ? nullptr : std::get_if<flutter::EncodableList>(arguments);
  if (list == nullptr || list->size() != count) throw std::invalid_argument(message);
  return *list;
}

std::vector<int32_t> IntegerList(const EncodableValue* arguments, std::size_t count, const std::string& message) {
  std::vector<int32_t> integers;
  for (const EncodableValue& element : ListArgument(arguments, count, message)) {
    // An element held as int64_t throws here rather than being narrowed.
    integers.push_back(std::get<int32_t>(element));
  }
  return integers;
}

const flutter::EncodableMap& MapArgument(const EncodableValue* arguments) {
  const auto* map = arguments == nullptr ? nullptr : std::get_if<flutter::EncodableMap>(arguments);
  if (map == nullptr) throw std::invalid_argument("Arguments must be a map");
  return *map;
}

const EncodableValue& MapValue(const flutter::EncodableMap& map, const char* key) {
  return map.at(EncodableValue(key));
}

std::vector<int32_t> IntegerMap(const EncodableValue* arguments, std::initializer_list<const char*> keys) {
  const flutter::EncodableMap& map = MapArgument(arguments);
  std::vector<int32_t> integers;
  for (const char* key : keys) integers.push_back(std::get<int32_t>(MapValue(map, key)));
  return integers;
}

// A wrong type such as a string or a double reads as 0 instead of failing, though a missing key
// still throws in MapValue.
int64_t LenientInteger(const EncodableValue& value) {
  if (const auto* narrow = std::get_if<int32_t>(&value)) return *narrow;
  if (const auto* wide = std::get_if<int64_t>(&value)) return *wide;
  return 0;
}

I2cArguments LenientI2cArguments(const flutter::EncodableMap& map) {
  const auto read = [&map](const char* key) { return LenientInteger(MapValue(map, key)); };
  I2cArguments arguments{};
  // A 64-bit value keeps only its low 32 bits here.
  arguments.handleId = static_cast<int32_t>(read("handleId"));
  // Narrowed, an address beyond seven bits would name another device (0x150 the one at 0x50): it goes to the SDK as
  // an address the SDK refuses.
  const auto address = static_cast<uint64_t>(read("slvAddr"));
  arguments.slvAddr = address <= kMaxI2cAddress ? static_cast<uint8_t>(address) : kRefusedI2cAddress;
  // The other fields keep their low bits: a dataLen of 70000 becomes 70000 - 65536 = 4464.
  arguments.regLen = static_cast<uint8_t>(read("regLen"));
  arguments.regAddr = static_cast<uint32_t>(read("regAddr"));
  arguments.dataLen = static_cast<uint16_t>(read("dataLen"));
  return arguments;
}

// A result of -5 gives {"result": -5}, and the data is dropped.
flutter::EncodableMap ReadResult(int sdkResult, EncodableValue data) {
  flutter::EncodableMap reply{{EncodableValue("result"), EncodableValue(sdkResult)}};
  if (sdkResult == 0) reply.emplace(EncodableValue("data"), std::move(data));
  return reply;
}

}  // namespace zelkorsdk
