// The standard method codec: a call is its name and arguments; a reply is 0 and the value, or 1, code, message and
// details.
#include <flutter/standard_method_codec.h>

#include "StandardCodec.h"

namespace flutter {

namespace {

// The first byte of a reply envelope, read back by ReadEnvelope.
constexpr int kSuccess = 0;
constexpr int kError = 1;
constexpr int kNoLead = -1;  // a call has no envelope byte

// Writes the optional envelope byte, then each value back to back; every pointer in `values` must
// be non-null.
std::unique_ptr<std::vector<uint8_t>> Encode(int lead, std::initializer_list<const EncodableValue*> values) {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  internal::ByteWriter writer(*bytes);
  if (lead != kNoLead) writer.Byte(static_cast<uint8_t>(lead));
  for (const EncodableValue* value : values) internal::WriteValue(writer, *value);
  return bytes;
}

}  // namespace

const StandardMethodCodec& StandardMethodCodec::GetInstance() {
  static const StandardMethodCodec* codec = new StandardMethodCodec;  // never destroyed: used until exit
  return *codec;
}

std::unique_ptr<MethodCall<EncodableValue>> StandardMethodCodec::DecodeMethodCallInternal(const uint8_t* message,
                                                                                          size_t size) const {
  internal::ByteReader reader(message, size);
  EncodableValue name;
  auto arguments = std::make_unique<EncodableValue>();
  // A call is exactly two values, the name then the arguments, with nothing after them.
  if (!internal::ReadValue(reader, name) || !internal::ReadValue(reader, *arguments) || !reader.AtEnd()) {
    return nullptr;
  }
  const auto* text = std::get_if<std::string>(&name);
  // A name of any other type gives null, which the method channel answers as not implemented.
  if (text == nullptr) return nullptr;
  return std::make_unique<MethodCall<EncodableValue>>(*text, std::move(arguments));
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& call) const {
  const EncodableValue name(call.method_name());
  const EncodableValue none;
  // Missing arguments are written as null, so a decoded call always owns an arguments value,
  // possibly null.
  return Encode(kNoLead, {&name, call.arguments() != nullptr ? call.arguments() : &none});
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  const EncodableValue none;
  // A null result is sent as a success holding null.
  return Encode(kSuccess, {result != nullptr ? result : &none});
}

std::unique_ptr<std::vector<uint8_t>> StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& error_code, const std::string& error_message, const EncodableValue* error_details) const {
  const EncodableValue code(error_code);
  // An empty message is sent as null, which the decoder reads as no message and
  // DecodeAndProcessResponseEnvelopeInternal turns back into an empty string.
  const EncodableValue message = error_message.empty() ? EncodableValue() : EncodableValue(error_message);
  const EncodableValue none;
  // No stack trace is written; ReadEnvelope accepts an error either with or without one.
  return Encode(kError, {&code, &message, error_details != nullptr ? error_details : &none});
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t size,
                                                                   MethodResult<EncodableValue>* result) const {
  internal::Envelope envelope;
  if (!internal::ReadEnvelope(response, size, envelope)) return false;
  // Without a result the envelope is still checked, so a malformed reply still returns false, but
  // a well-formed one is dropped.
  if (result == nullptr) return true;
  switch (envelope.kind) {
    case internal::Envelope::Kind::kNotImplemented: result->NotImplemented(); break;
    case internal::Envelope::Kind::kSuccess: result->Success(envelope.value); break;
    case internal::Envelope::Kind::kError:
      // An absent message reaches the result as an empty string.
      result->Error(envelope.code, envelope.message.value_or(""), envelope.value);
      break;
  }
  return true;
}

}  // namespace flutter
