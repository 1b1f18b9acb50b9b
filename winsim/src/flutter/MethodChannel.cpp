// The method channel over the messenger: calls decoded for the handler, replies encoded by its result.
#include <flutter/method_channel.h>

#include <iostream>
#include <utility>

namespace flutter {

namespace {

// Encodes each answer into the envelope and hands it to the messenger's reply. Answering twice is passed on: the
// engine notes it.
template <typename T>
class ReplyResult final : public MethodResult<T> {
 public:
  // Keeps the messenger's reply and only a pointer to the codec, so the codec must still exist
  // whenever the handler answers, possibly after the call that created this result has returned.
  ReplyResult(BinaryReply reply, const MethodCodec<T>* codec) : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void SuccessInternal(const T* result) override { Send(codec_->EncodeSuccessEnvelope(result)); }
  void ErrorInternal(const std::string& error_code, const std::string& error_message, const T* error_details) override {
    Send(codec_->EncodeErrorEnvelope(error_code, error_message, error_details));
  }
  // An empty reply, null data and size 0, is how not implemented travels; ReadEnvelope maps a
  // zero-size reply back to kNotImplemented.
  void NotImplementedInternal() override { reply_(nullptr, 0); }

 private:
  // The envelope is dereferenced without a check, so each codec encoder must return a buffer,
  // which the standard codec's Encode always does.
  void Send(const std::unique_ptr<std::vector<uint8_t>>& envelope) { reply_(envelope->data(), envelope->size()); }

  BinaryReply reply_;
  const MethodCodec<T>* codec_;
};

}  // namespace

template <typename T>
void MethodChannel<T>::InvokeMethod(const std::string& method, std::unique_ptr<T> arguments,
                                    std::unique_ptr<MethodResult<T>> result) {
  // The call only lives for this function; it is encoded at once into `message`, whose bytes are
  // handed to the messenger below.
  const MethodCall<T> call(method, std::move(arguments));
  const std::unique_ptr<std::vector<uint8_t>> message = codec_->EncodeMethodCall(call);
  // Without a result the reply stays empty, so the messenger is given no callback and any answer
  // is not decoded.
  BinaryReply reply;
  if (result) {
    // The result moves into a shared_ptr because std::function needs a copyable callable, and a
    // lambda capturing a unique_ptr could only be moved.
    reply = [codec = codec_, answer = std::shared_ptr<MethodResult<T>>(std::move(result))](const uint8_t* bytes,
                                                                                           size_t size) {
      // A reply that fails to decode is only logged, and the result is then never answered.
      if (!codec->DecodeAndProcessResponseEnvelope(bytes, size, answer.get())) {
        std::cerr << "Unable to decode the reply to a method call" << std::endl;
      }
    };
  }
  messenger_->Send(name_, message->data(), message->size(), std::move(reply));
}

template <typename T>
void MethodChannel<T>::SetMethodCallHandler(MethodCallHandler<T> handler) const {
  // An empty handler removes the channel's registration instead of installing a callback that
  // could not run.
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // Codec pointer and channel name are copied into the lambda, so the installed handler does not
  // refer to this channel object.
  messenger_->SetMessageHandler(name_, [handler = std::move(handler), codec = codec_, name = name_](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    // The result is made before decoding so that even a message that is not a valid call still
    // gets an answer.
    auto result = std::make_unique<ReplyResult<T>>(std::move(reply), codec);
    const std::unique_ptr<MethodCall<T>> call = codec->DecodeMethodCall(message, size);
    if (!call) {
      std::cerr << "Unable to construct method call from message on channel " << name << std::endl;
      // An undecodable message, including a method name that is not a string, is answered as not
      // implemented rather than dropped.
      result->NotImplemented();
      return;
    }
    // The handler owns the result and may answer later; `call` is destroyed when the handler
    // returns, so anything needed later must be copied out of it.
    handler(*call, std::move(result));
  });
}

// Explicit instantiation for EncodableValue, so the template members defined in this file exist
// for that type.
template class MethodChannel<EncodableValue>;

}  // namespace flutter
