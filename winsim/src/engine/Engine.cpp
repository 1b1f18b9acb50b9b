// The engine: a platform thread running a message loop, tasks posted through its queue, channels' handlers and the
// application's record of invoked methods.
#include "Engine.h"

#include <flutter/standard_method_codec.h>

namespace winsim {

namespace {

// A thread message that carries nothing: the next task runs. Tasks thus keep their order among the window messages.
constexpr UINT kRunTask = WM_APP + 0x3FF0;

}  // namespace

// Sets the registrar's back pointer before any plug-in can reach it. It then starts the platform
// thread and blocks until Loop has recorded its thread id and message queue, so Post and
// PlatformThread work as soon as the constructor returns.
HostApp::Engine::Engine() {
  registrar_.engine = this;
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  thread_ = std::thread([this, &ready] { Loop(ready); });
  started.wait();
}

HostApp::Engine::~Engine() { Shutdown(); }

void HostApp::Engine::Loop(std::promise<void>& ready) {
  platformThread_ = std::this_thread::get_id();
  queue_ = CurrentMessageQueue();
  ready.set_value();
  MSG message;
  // GetMessageW returns zero on WM_QUIT, which the shutdown task posts, and a negative value on
  // failure; either ends the loop. Each kRunTask message runs one task from the front of the
  // deque, so tasks run in the order they were queued.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRunTask) {
      RunNextTask();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Setting ended_ under the lock Post uses splits every Post cleanly. A task queued before this
  // point is dropped here; one queued after it sees ended_ and drops itself. The drops run outside
  // the lock.
  std::deque<Task> left;
  {
    std::lock_guard lock(tasksMutex_);
    ended_ = true;
    left.swap(tasks_);
  }
  for (Task& task : left) {
    if (task.drop) task.drop();
  }
}

void HostApp::Engine::Post(std::function<void()> run, std::function<void()> drop) {
  {
    std::lock_guard lock(tasksMutex_);
    // The task and its message go in under one lock, so the deque's order matches the queue's and
    // there is one message for each task.
    if (!ended_) {
      tasks_.push_back({std::move(run), std::move(drop)});
      queue_->Post(MSG{nullptr, kRunTask, 0, 0, 0, {0, 0}});
      return;
    }
  }
  if (drop) drop();
}

void HostApp::Engine::RunNextTask() {
  Task task;
  {
    std::lock_guard lock(tasksMutex_);
    // A message that finds the deque empty is simply ignored.
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs outside the lock, so a task may itself Post further tasks without blocking.
  task.run();
}

void HostApp::Engine::Shutdown() {
  // The mutex serialises concurrent callers, and joinable() turns false after the first join, so
  // any later call returns at once.
  std::lock_guard lock(shutdownMutex_);
  if (!thread_.joinable()) return;
  // Set before the shutdown task is queued, so calls delivered by tasks already waiting ahead of
  // it finish as kStopped rather than reaching handlers that are about to be cleared.
  stopped_ = true;
  // The shutdown task runs on the platform thread after every task queued before it.
  Post(
      [this] {
        DestroyRegistrar();
        PostQuitMessage(0);
      },
      nullptr);
  // Waits for the loop to end, which is why the caller has to be a thread other than the platform
  // thread.
  thread_.join();
}

// The registrar's wrapper goes with its plug-ins, then the handlers they installed.
void HostApp::Engine::DestroyRegistrar() {
  // The callback is the one stored by FlutterDesktopPluginRegistrarSetDestructionHandler; a
  // registrar without one skips this step.
  if (registrar_.onDestroyed != nullptr) registrar_.onDestroyed(&registrar_);
  handlers_.clear();
}

void HostApp::Engine::SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) {
  // A null handler unregisters the channel; a non-null one replaces whatever handler the channel
  // had.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

void HostApp::Engine::Deliver(const std::string& channel, const std::vector<uint8_t>& message,
                              const std::shared_ptr<PendingCall>& call) {
  // Shutdown sets stopped_ from another thread while this runs on the platform thread, hence the
  // atomic.
  if (stopped_) {
    call->Undelivered(HostReply::Kind::kStopped);
    return;
  }
  const auto found = handlers_.find(channel);
  if (found == handlers_.end()) {
    call->Undelivered(HostReply::Kind::kNoHandler);
    return;
  }
  const flutter::BinaryMessageHandler handler = found->second;  // a copy: the handler may replace itself
  // The handler may answer now, later, from another thread or never. HandlerReturned then lets a
  // reply given during the handler complete the call.
  handler(message.data(), message.size(), call->MakeReply());
  call->HandlerReturned();
}

void HostApp::Engine::SendToApplication(const std::string& channel, const uint8_t* message, size_t size,
                                        flutter::BinaryReply reply) {
  const std::unique_ptr<flutter::MethodCall<>> call =
      flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(message, size);
  // A call that fails to decode records its faults with an empty method name.
  const std::string method = call ? call->method_name() : std::string();
  // An off-thread send is recorded but still processed as usual.
  if (std::this_thread::get_id() != platformThread_)
    faults_->Add(EngineFault::kInvokeOffPlatformThread, channel, method);
  if (!call || !ValidUtf8(flutter::EncodableValue(method)) || !ValidUtf8(*call->arguments())) {
    faults_->Add(EngineFault::kMalformedEvent, channel, method);
  } else {
    {
      std::lock_guard lock(eventsMutex_);
      // events_ and taken_ grow together under the lock, so index i of one always matches index i
      // of the other.
      events_.push_back({channel, method, *call->arguments()});
      taken_.push_back(false);
    }
    eventAdded_.notify_all();
  }
  // The application has no handler of its own: it answers not implemented, later, on the platform thread.
  if (reply) Post([reply = std::move(reply)] { reply(nullptr, 0); }, nullptr);
}

std::vector<HostEvent> HostApp::Engine::Events() const {
  std::lock_guard lock(eventsMutex_);
  // Returns a copy, including events that WaitEvent has already taken.
  return events_;
}

std::optional<HostEvent> HostApp::Engine::WaitEvent(const std::string& channel, const std::string& method,
                                                    const std::function<bool(const flutter::EncodableValue&)>& matches,
                                                    std::chrono::milliseconds limit) {
  std::unique_lock lock(eventsMutex_);
  std::optional<size_t> found;
  // Finds the earliest untaken event matching channel, method and, if given, the predicate. Once
  // found is set the loop stops, so the wait ends on that index.
  const auto take = [&] {
    for (size_t i = 0; i < events_.size() && !found; ++i) {
      const HostEvent& event = events_[i];
      if (!taken_[i] && event.channel == channel && event.method == method && (!matches || matches(event.arguments))) {
        found = i;
      }
    }
    return found.has_value();
  };
  // The predicate runs under the lock before waiting and after each notify, so an event added
  // before the call is found at once. nullopt means limit passed with no match.
  if (!eventAdded_.wait_for(lock, limit, take)) return std::nullopt;
  // Marking it taken makes the next WaitEvent with the same filter return the next match. For
  // example, two identical events are returned by two calls, first index 0, then index 1.
  taken_[*found] = true;
  return events_[*found];
}

}  // namespace winsim
