// Benchmark of ZkGetImage per frame against a memcpy of the same length, with their ratio per format, and of the
// hand-off beyond the call's two copies against a round trip between two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <winsim/Clock.h>
#include <zelkorsdk.h>

#include "BenchCameras.h"

namespace {

constexpr uint16_t kTimeoutMs = 1000;

// A camera of the bench world and what is measured of it before the run.
struct Case : BenchCase {
  int index = 0;        // its place in the enumeration
  int frameLength = 0;  // measured before the run
};

std::vector<Case> cases = {{kBenchCases[0], 0}, {kBenchCases[1], 1}, {kBenchCases[2], 2}};

// An opened camera streaming the case's format; stopped and closed when it goes.
class Stream {
 public:
  explicit Stream(const Case& c) : camera_(ZkInitialCameraDevice(c.index)) {
    if (!camera_ || ZkOpen(camera_) != 0) return;
    opened_ = true;
    std::vector<ZkFormat> formats;
    if (ZkGetFormatList(camera_, formats) < 0) return;
    for (const ZkFormat& f : formats) {
      if (f.format == c.format && f.width == c.width && f.height == c.height) {
        ok_ = ZkSetFormat(camera_, f) == 0 && ZkStartStreaming(camera_) == 0;
        break;
      }
    }
  }
  ~Stream() {
    if (ok_) ZkStopStreaming(camera_);
    if (opened_) ZkClose(camera_);
  }
  bool ok() const { return ok_; }
  const std::shared_ptr<ZkCamera>& camera() const { return camera_; }

 private:
  std::shared_ptr<ZkCamera> camera_;
  bool opened_ = false;
  bool ok_ = false;
};

std::vector<uint8_t> CallerBuffer(const Case& c) { return std::vector<uint8_t>(std::size_t{c.width} * c.height * 3); }

// The length of one frame, so the baseline copies as many bytes; 0 when no frame came.
int MeasureFrameLength(const Case& c) {
  Stream stream(c);
  if (!stream.ok()) return 0;
  std::vector<uint8_t> buffer = CallerBuffer(c);
  int size = static_cast<int>(buffer.size());
  return ZkGetImage(stream.camera(), buffer.data(), &size, kTimeoutMs) == ZK_CAPTURE_RESULT_OK ? size : 0;
}

void GetImage(benchmark::State& state, const Case& c) {
  Stream stream(c);
  if (!stream.ok()) {
    state.SkipWithError("the camera did not start streaming");
    return;
  }
  std::vector<uint8_t> buffer = CallerBuffer(c);
  int64_t frames = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    int size = static_cast<int>(buffer.size());
    if (ZkGetImage(stream.camera(), buffer.data(), &size, kTimeoutMs) == ZK_CAPTURE_RESULT_OK) {
      ++frames;
      bytes += size;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(bytes);
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void Memcpy(benchmark::State& state, const Case& c) {
  std::vector<uint8_t> source(static_cast<std::size_t>(c.frameLength), 0x5A);
  std::vector<uint8_t> buffer = CallerBuffer(c);
  for (auto _ : state) {
    std::memcpy(buffer.data(), source.data(), source.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kAvgIterations);
}

// A second thread that runs a job each time it is asked and hands the answer back, as the reader's thread completes
// a request; each hand-off is a condition-variable wake-up. Used by one benchmark thread at a time.
class Partner {
 public:
  explicit Partner(std::function<void()> job) : job_(std::move(job)), thread_([this] { Serve(); }) {}
  ~Partner() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Runs the job on the partner's thread and waits until it is done.
  void Ask() {
    std::unique_lock lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !asked_; });
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return asked_ || stop_; });
      if (stop_) return;
      job_();
      asked_ = false;
      changed_.notify_all();
    }
  }

  const std::function<void()> job_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool stop_ = false;
  std::thread thread_;
};

void CountFrames(benchmark::State& state) {
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kAvgIterations);
}

// A request and its answer between two threads: two wake-ups, the hand-off every ZkGetImage makes.
void RoundTrip(benchmark::State& state) {
  Partner partner([] {});
  for (auto _ : state) partner.Ask();
  CountFrames(state);
}

// What the design cannot avoid: the frame copied on the reader's thread, handed over, and copied again on the
// caller's.
void Floor(benchmark::State& state, const Case& c) {
  std::vector<uint8_t> source(static_cast<std::size_t>(c.frameLength), 0x5A);
  std::vector<uint8_t> kept(source.size());
  std::vector<uint8_t> buffer = CallerBuffer(c);
  Partner partner([&] { std::memcpy(kept.data(), source.data(), source.size()); });
  for (auto _ : state) {
    partner.Ask();
    std::memcpy(buffer.data(), kept.data(), kept.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  CountFrames(state);
}

// The console output as usual, plus the mean real time per frame of each benchmark (frames counter: per call).
class FrameTimeReporter : public benchmark::ConsoleReporter {
 public:
  // A reporter of our own gets no colour from the flags: colour only on a terminal.
  FrameTimeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto frames = run.counters.find("frames");
      if (run.run_type != Run::RT_Iteration || run.error_occurred || frames == run.counters.end() ||
          frames->second.value <= 0)
        continue;
      Sum& sum = perFrame_[run.run_name.function_name];  // without the "/real_time" suffix
      sum.total += run.GetAdjustedRealTime() / frames->second.value;
      ++sum.count;
    }
  }

  // Mean time per frame in the benchmarks' time unit; 0 when it did not run.
  double PerFrame(const std::string& name) const {
    const auto found = perFrame_.find(name);
    return found == perFrame_.end() ? 0 : found->second.total / found->second.count;
  }

 private:
  struct Sum {
    double total = 0;
    int count = 0;
  };
  std::map<std::string, Sum> perFrame_;
};

}  // namespace

int main(int argc, char** argv) {
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  winsim::SetSleepScale(0);  // the device is never the bottleneck
  BuildBenchWorld();

  for (Case& c : cases) {
    c.frameLength = MeasureFrameLength(c);
    if (c.frameLength <= 0) {
      std::fprintf(stderr, "%s: no frame from the simulated camera\n", c.name);
      return 1;
    }
    // The baselines next to each case, so that all see the same load of a shared machine.
    for (benchmark::internal::Benchmark* registered :
         {benchmark::RegisterBenchmark((std::string("ZkGetImage/") + c.name).c_str(), GetImage, c),
          benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), Memcpy, c),
          benchmark::RegisterBenchmark((std::string("wakeup/") + c.name).c_str(), RoundTrip),
          benchmark::RegisterBenchmark((std::string("floor/") + c.name).c_str(), Floor, c)}) {
      registered->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FrameTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nPer-frame time ratio, ZkGetImage / memcpy of the frame length (same run):\n");
  for (const Case& c : cases) {
    const double sdk = reporter.PerFrame(std::string("ZkGetImage/") + c.name);
    const double copy = reporter.PerFrame(std::string("memcpy/") + c.name);
    if (sdk <= 0 || copy <= 0) continue;
    std::printf("  %-16s %10d bytes  ZkGetImage %9.1f us  memcpy %8.1f us  ratio %6.2f\n", c.name, c.frameLength, sdk,
                copy, sdk / copy);
  }
  std::printf(
      "\nBeyond the copies (same run): the hand-off, ZkGetImage less two memcpy of the frame, against a round trip\n"
      "between two threads (two wake-ups); ZkGetImage against the floor (a copy on another thread, a round trip, a\n"
      "copy on the caller's):\n");
  for (const Case& c : cases) {
    const double sdk = reporter.PerFrame(std::string("ZkGetImage/") + c.name);
    const double copy = reporter.PerFrame(std::string("memcpy/") + c.name);
    const double roundTrip = reporter.PerFrame(std::string("wakeup/") + c.name);
    const double floor = reporter.PerFrame(std::string("floor/") + c.name);
    if (sdk <= 0 || copy <= 0 || roundTrip <= 0 || floor <= 0) continue;
    const double handOff = sdk - 2 * copy;
    std::printf("  %-16s hand-off %8.1f us  round trip %6.1f us  ratio %6.2f  floor %8.1f us  ratio %5.2f\n", c.name,
                handOff, roundTrip, handOff / roundTrip, floor, sdk / floor);
  }
  return 0;
}
