// Fuzz target: the standard codec's decoders (a value, a method call, a reply envelope).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <flutter/method_result_functions.h>
#include <flutter/standard_message_codec.h>
#include <flutter/standard_method_codec.h>

namespace {

// What is decoded encodes again into bytes that decode to the same encoding (doubles may be NaN, so bytes compare).
void CheckStable(const flutter::EncodableValue& value) {
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  const std::unique_ptr<std::vector<uint8_t>> once = codec.EncodeMessage(value);
  const std::unique_ptr<flutter::EncodableValue> again = codec.DecodeMessage(*once);
  if (!again || *codec.EncodeMessage(*again) != *once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto value = flutter::StandardMessageCodec::GetInstance().DecodeMessage(data, size)) CheckStable(*value);
  const auto& methods = flutter::StandardMethodCodec::GetInstance();
  if (const auto call = methods.DecodeMethodCall(data, size)) {
    if (methods.DecodeMethodCall(*methods.EncodeMethodCall(*call)) == nullptr) std::abort();
  }
  int answers = 0;
  flutter::MethodResultFunctions<> result(
      [&](const flutter::EncodableValue*) { ++answers; },
      [&](const std::string&, const std::string&, const flutter::EncodableValue*) { ++answers; }, [&] { ++answers; });
  const bool decoded = methods.DecodeAndProcessResponseEnvelope(data, size, &result);
  if (answers != (decoded ? 1 : 0)) std::abort();  // exactly one answer for a good envelope, none for a bad one
  return 0;
}
