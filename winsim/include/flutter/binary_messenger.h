// The engine's messenger: binary messages on named channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Answers a message; null and 0 is the empty reply.
typedef std::function<void(const uint8_t* reply, size_t reply_size)> BinaryReply;
typedef std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)> BinaryMessageHandler;

// Used on the engine's platform thread only.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends a message to the application's side of `channel`; `reply` receives its answer.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;
  // Installs (an empty handler removes) the handler of the channel's incoming messages. The messenger keeps it
  // until it is replaced, whatever became of the object that installed it.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace flutter
