// The harness's engine as tests and sample hosts drive it.
#include <winsim/HostApp.h>

#include <future>
#include <stdexcept>

#include <flutter/standard_method_codec.h>

#include "Engine.h"

namespace winsim {

// The Engine constructor returns only once its platform thread is running, so a HostApp is usable
// immediately.
HostApp::HostApp() : engine_(std::make_shared<Engine>()) {}

// Shutdown is idempotent, so an earlier explicit Shutdown makes this a no-op.
HostApp::~HostApp() { Shutdown(); }

void HostApp::Register(PluginRegistration registration) {
  // Runs the registration on the platform thread, where plug-ins install their handlers, and
  // returns only after it has finished.
  RunOnPlatformThread([this, registration] { registration(engine_->Registrar()); });
}

void HostApp::RunOnPlatformThread(const std::function<void()>& work) {
  // For each Post, only one of run and drop is invoked, so the shared promise is set once either
  // way. finished.get() rethrows work's exception, or a runtime_error if the engine had ended.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  engine_->Post(
      [work, done] {
        try {
          work();
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      },
      [done] { done->set_exception(std::make_exception_ptr(std::runtime_error("winsim: the engine has shut down"))); });
  // Blocks the caller until the platform thread has run or dropped the task.
  finished.get();
}

HostReply HostApp::Call(const std::string& channel, const std::string& method, const flutter::EncodableValue& arguments,
                        std::chrono::milliseconds limit) {
  // A stopped engine answers at once, without encoding or queueing anything.
  if (engine_->Stopped()) return HostReply{HostReply::Kind::kStopped, {}, {}, {}};
  const flutter::MethodCall<> call(method, std::make_unique<flutter::EncodableValue>(arguments));
  // Encoded on the caller's thread and shared by pointer with the task, which delivers it on the
  // platform thread.
  const std::shared_ptr<const std::vector<uint8_t>> message =
      flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  auto pending = std::make_shared<PendingCall>(channel, method, engine_->PlatformThread(), engine_->Faults());
  // If the engine ends before the task runs, the drop finishes the call as kStopped, so Wait does
  // not sit out its whole limit.
  engine_->Post([engine = engine_.get(), channel, message, pending] { engine->Deliver(channel, *message, pending); },
                [pending] { pending->Undelivered(HostReply::Kind::kStopped); });
  // Returns what PendingCall::Wait reports, a default-constructed reply if limit passes first.
  return pending->Wait(limit);
}

std::vector<HostEvent> HostApp::Events() const { return engine_->Events(); }

std::optional<HostEvent> HostApp::WaitEvent(const std::string& channel, const std::string& method,
                                            const std::function<bool(const flutter::EncodableValue&)>& matches,
                                            std::chrono::milliseconds limit) {
  return engine_->WaitEvent(channel, method, matches, limit);
}

std::vector<EngineFaultRecord> HostApp::Faults() const { return engine_->Faults()->Records(); }

std::thread::id HostApp::PlatformThread() const { return engine_->PlatformThread(); }

void HostApp::Shutdown() { engine_->Shutdown(); }

}  // namespace winsim
