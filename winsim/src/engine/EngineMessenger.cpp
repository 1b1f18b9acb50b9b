// The client wrapper's messenger of an engine registrar: forwards to the engine.
#include "EngineMessenger.h"

#include "Engine.h"

namespace winsim {

namespace {

// Platform thread only, as the engine's messenger.
class EngineMessenger final : public flutter::BinaryMessenger {
 public:
  // Holds a reference only, so the engine must outlive every messenger made from its registrar.
  explicit EngineMessenger(HostApp::Engine& engine) : engine_(engine) {}

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override {
    // Messages that plug-ins send are recorded as the application's events by
    // Engine::SendToApplication.
    engine_.SendToApplication(channel, message, message_size, std::move(reply));
  }
  void SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) override {
    engine_.SetMessageHandler(channel, std::move(handler));
  }

 private:
  HostApp::Engine& engine_;
};

}  // namespace

std::unique_ptr<flutter::BinaryMessenger> MakeEngineMessenger(FlutterDesktopPluginRegistrarRef registrar) {
  // registrar->engine is set by the Engine constructor, so the registrar the engine hands out
  // leads back to it.
  return std::make_unique<EngineMessenger>(*registrar->engine);
}

}  // namespace winsim

void FlutterDesktopPluginRegistrarSetDestructionHandler(FlutterDesktopPluginRegistrarRef registrar,
                                                        FlutterDesktopOnPluginRegistrarDestroyed callback) {
  // A second call replaces the first callback. The stored one runs when the shutdown task destroys
  // the registrar.
  registrar->onDestroyed = callback;
}
