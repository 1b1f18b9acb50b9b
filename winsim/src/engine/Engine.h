// One application engine: its platform thread and message loop, its registrar, the channels' handlers, the calls
// in flight and what the application's side received.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <flutter/binary_messenger.h>
#include <flutter_plugin_registrar.h>
#include <winsim/HostApp.h>

#include "MessageQueue.h"
#include "PendingCall.h"

// The engine's C-level registrar.
struct FlutterDesktopPluginRegistrar {
  winsim::HostApp::Engine* engine = nullptr;
  FlutterDesktopOnPluginRegistrarDestroyed onDestroyed = nullptr;
};

namespace winsim {

// Thread-safe as each member says; handlers run on the platform thread only.
class HostApp::Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  FlutterDesktopPluginRegistrarRef Registrar() { return &registrar_; }
  std::thread::id PlatformThread() const { return platformThread_; }

  // Any thread: runs `run` on the platform thread in posting order, through its message queue; `drop` instead
  // when the engine has ended first.
  void Post(std::function<void()> run, std::function<void()> drop);
  // Any thread but the platform thread; idempotent.
  void Shutdown();
  bool Stopped() const { return stopped_; }

  // Platform thread: the messenger's operations.
  void SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler);
  void SendToApplication(const std::string& channel, const uint8_t* message, size_t size, flutter::BinaryReply reply);
  // Platform thread: hands a call to its channel's handler, or finishes it as undeliverable.
  void Deliver(const std::string& channel, const std::vector<uint8_t>& message,
               const std::shared_ptr<PendingCall>& call);

  std::vector<HostEvent> Events() const;
  std::optional<HostEvent> WaitEvent(const std::string& channel, const std::string& method,
                                     const std::function<bool(const flutter::EncodableValue&)>& matches,
                                     std::chrono::milliseconds limit);
  const std::shared_ptr<FaultLog>& Faults() const { return faults_; }

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> drop;
  };

  void Loop(std::promise<void>& ready);
  void RunNextTask();
  void DestroyRegistrar();

  FlutterDesktopPluginRegistrar registrar_;
  std::shared_ptr<FaultLog> faults_ = std::make_shared<FaultLog>();
  std::atomic<bool> stopped_{false};

  std::mutex tasksMutex_;
  std::deque<Task> tasks_;
  bool ended_ = false;  // the loop has ended; tasks are dropped
  std::shared_ptr<MessageQueue> queue_;

  std::map<std::string, flutter::BinaryMessageHandler> handlers_;  // platform thread only

  mutable std::mutex eventsMutex_;
  std::condition_variable eventAdded_;
  std::vector<HostEvent> events_;
  std::vector<bool> taken_;  // returned by WaitEvent

  std::thread::id platformThread_;
  std::thread thread_;
  std::mutex shutdownMutex_;
};

}  // namespace winsim
