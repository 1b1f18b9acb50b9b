// Event delivery of the channel plug-in (SendProgressUpdate from other threads: the queue, the window message, the
// drain on the platform thread, the codec and the application's side) against a mutex and condition-variable
// queue handing the same maps to a consumer thread, in the same run: events per second and post-to-delivery latency
// from 1 and 4 threads.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <flutter/method_channel.h>
#include <flutter/plugin_registrar_windows.h>
#include <flutter/standard_method_codec.h>
#include <winsim/HostApp.h>

#include "ZelkorSDKPluginImpl.h"

namespace {

using Clock = std::chrono::steady_clock;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr int kLatencySamples = 1000;

zelkorsdk::ZelkorSDKPluginImpl* plugin = nullptr;  // owned by the engine's registrar

void RegisterBenchPlugin(FlutterDesktopPluginRegistrarRef ref) {
  auto* registrar = flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(ref);
  auto made = std::make_unique<zelkorsdk::ZelkorSDKPluginImpl>();
  made->SetChannel(std::make_unique<flutter::MethodChannel<EncodableValue>>(
      registrar->messenger(), "zelkorsdk", &flutter::StandardMethodCodec::GetInstance()));
  if (!made->InitializePlatformThreadDispatcher()) return;
  plugin = made.get();
  registrar->AddPlugin(std::move(made));
}

// The baseline: producers append maps to a locked queue, a consumer thread takes them.
class QueueBaseline {
 public:
  QueueBaseline() : consumer_([this] { Consume(); }) {}
  ~QueueBaseline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    consumer_.join();
  }

  void Post(const std::string& type, int progress, int handleId) {
    EncodableMap map{{EncodableValue("type"), EncodableValue(type)},
                     {EncodableValue("progress"), EncodableValue(progress)}};
    if (handleId >= 0) map.emplace(EncodableValue("handleId"), EncodableValue(handleId));
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(map));
    }
    changed_.notify_all();
  }

  // Waits until `count` maps have been taken in all.
  void WaitTaken(long count) {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [&] { return consumed_ >= count; });
  }

 private:
  void Consume() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      EncodableMap map = std::move(queue_.front());
      queue_.pop_front();
      ++consumed_;
      taken_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable taken_;
  std::deque<EncodableMap> queue_;
  long consumed_ = 0;
  bool stop_ = false;
  std::thread consumer_;
};

struct Result {
  double eventsPerSecond;
  double latencyUs;  // median, one event in flight
};

// `threads` producers posting `perThread` events each through `post`, `waitDelivered(n)` waiting for the n-th.
Result Measure(int threads, int perThread, const std::function<void(int)>& post,
               const std::function<void(long)>& waitDelivered, long& delivered) {
  std::vector<double> latencies;
  for (int i = 0; i < kLatencySamples; ++i) {
    const auto start = Clock::now();
    post(i);
    waitDelivered(++delivered);
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(latencies.begin(), latencies.begin() + kLatencySamples / 2, latencies.end());

  const auto start = Clock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) post(i);
    });
  }
  for (std::thread& producer : producers) producer.join();
  delivered += long{threads} * perThread;
  waitDelivered(delivered);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {threads * perThread / seconds, latencies[kLatencySamples / 2]};
}

}  // namespace

int main() {
  constexpr int perThread = 2000;
  winsim::HostApp app;
  app.Register(RegisterBenchPlugin);
  if (plugin == nullptr) {
    std::fprintf(stderr, "the plug-in object was not made\n");
    return 1;
  }
  long channelDelivered = 0;
  long channelSeen = 0;
  const auto channelWait = [&](long count) {
    for (; channelSeen < count; ++channelSeen) app.WaitEvent("zelkorsdk", "onProgressUpdate");
  };
  long queueDelivered = 0;
  QueueBaseline baseline;
  const auto queueWait = [&](long count) { baseline.WaitTaken(count); };

  std::printf("%-8s %16s %14s %16s %14s %10s %10s\n", "threads", "channel ev/s", "latency us", "queue ev/s",
              "latency us", "rate x", "latency x");
  for (int threads : {1, 4}) {
    const Result channel = Measure(
        threads, perThread, [](int i) { plugin->SendProgressUpdate("bench_progress", i % 101, 1); }, channelWait,
        channelDelivered);
    const Result queue = Measure(
        threads, perThread, [&](int i) { baseline.Post("bench_progress", i % 101, 1); }, queueWait, queueDelivered);
    std::printf("%-8d %16.0f %14.1f %16.0f %14.1f %10.2f %10.2f\n", threads, channel.eventsPerSecond, channel.latencyUs,
                queue.eventsPerSecond, queue.latencyUs, queue.eventsPerSecond / channel.eventsPerSecond,
                channel.latencyUs / queue.latencyUs);
  }
  std::printf("rate x: queue events per second / channel's; latency x: channel median / queue's\n");
  app.Shutdown();
  return 0;
}
