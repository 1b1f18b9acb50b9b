// The standard message codec: one value per message.
#include <flutter/standard_message_codec.h>

#include "StandardCodec.h"

namespace flutter {

const StandardMessageCodec& StandardMessageCodec::GetInstance() {
  static const StandardMessageCodec* codec = new StandardMessageCodec;  // never destroyed: used until exit
  return *codec;
}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(const uint8_t* message, size_t size) const {
  internal::ByteReader reader(message, size);
  auto value = std::make_unique<EncodableValue>();
  // The value must fill the message exactly; trailing bytes give null, and so does an empty
  // message, which has no type byte.
  if (!internal::ReadValue(reader, *value) || !reader.AtEnd()) return nullptr;
  return value;
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::EncodeMessageInternal(const EncodableValue& message) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  internal::ByteWriter writer(*bytes);
  // Encoding cannot fail, so a buffer is always returned, holding at least the type byte.
  internal::WriteValue(writer, message);
  return bytes;
}

}  // namespace flutter
