// The standard method codec: a call is its name and its arguments, a reply an envelope, in the standard format.
#pragma once

#include "encodable_value.h"
#include "method_codec.h"

namespace flutter {

// Thread-safe (stateless). Decoding refuses malformed input with null (calls) or false (envelopes).
class StandardMethodCodec final : public MethodCodec<EncodableValue> {
 public:
  static const StandardMethodCodec& GetInstance();

 protected:
  std::unique_ptr<MethodCall<EncodableValue>> DecodeMethodCallInternal(const uint8_t* message,
                                                                       size_t size) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeMethodCallInternal(const MethodCall<EncodableValue>& call) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeSuccessEnvelopeInternal(const EncodableValue* result) const override;
  std::unique_ptr<std::vector<uint8_t>> EncodeErrorEnvelopeInternal(const std::string& error_code,
                                                                    const std::string& error_message,
                                                                    const EncodableValue* error_details) const override;
  bool DecodeAndProcessResponseEnvelopeInternal(const uint8_t* response, size_t size,
                                                MethodResult<EncodableValue>* result) const override;

 private:
  StandardMethodCodec() = default;
};

}  // namespace flutter
