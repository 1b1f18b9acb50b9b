// The standard message codec: the published binary format of the values in encodable_value.h.
#pragma once

#include "encodable_value.h"
#include "message_codec.h"

namespace flutter {

// Thread-safe (stateless). Decoding refuses malformed input (truncation, an unknown type byte, a size past the end,
// bytes left over, nesting deeper than kMaxDepth) with null.
class StandardMessageCodec final : public MessageCodec<EncodableValue> {
 public:
  static constexpr int kMaxDepth = 1000;

  static const StandardMessageCodec& GetInstance();

 protected:
  std::unique_ptr<EncodableValue> DecodeMessageInternal(const uint8_t* message, size_t size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMessageInternal(const EncodableValue& message) const override;

 private:
  StandardMessageCodec() = default;
};

}  // namespace flutter
