// Benchmark of camera discovery, alone and with every camera initialised: time and platform calls per camera against
// a one-camera world.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <mfapi.h>
#include <winsim/PlatformCalls.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

namespace {

constexpr int kCamerasPerHub = 4;
const std::vector<int> kWorldSizes = {1, 8, 32};

// `count` cameras behind external hubs of four ports each, one hub per root port.
void BuildWorld(int count) {
  winsim::World& world = winsim::World::Get();
  world.Clear();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    winsim::SimCamera camera = winsim::MakeCamera("cam" + n, L"Discovery Camera " + std::wstring(n.begin(), n.end()),
                                                  0x1234, static_cast<uint16_t>(0x0200 + i));
    camera.usb.hubPorts = {i / kCamerasPerHub + 1};
    camera.usb.port = i % kCamerasPerHub + 1;
    camera.locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + std::to_wstring(i / kCamerasPerHub + 1) +
                          L")#USB(" + std::to_wstring(i % kCamerasPerHub + 1) + L")";
    camera.mediaTypes = {winsim::VideoMediaType(MFVideoFormat_YUY2, 640, 480, 30, 1)};
    world.Attach(std::move(camera));
  }
}

// One iteration of a benchmark in a world of `count` cameras; false when a camera was missed.
using Iteration = bool (*)(int count);

bool Discovery(int count) {
  std::vector<std::pair<std::string, std::string>> devices;
  return ZkDiscoverCameraDevicesWithLocation(devices) == count;
}

bool DiscoveryAndInit(int count) {
  bool found = Discovery(count);
  for (int index = 0; index < count; ++index) found = ZkInitialCameraDevice(index) && found;
  return found;
}

void Run(benchmark::State& state, Iteration iteration, int count) {
  BuildWorld(count);
  for (auto _ : state) {
    if (!iteration(count)) state.SkipWithError("a camera was missed");
  }
  state.counters["cameras"] = count;
}

// The platform calls of one iteration, by function.
std::map<std::string, uint64_t> CallsOf(Iteration iteration, int count) {
  BuildWorld(count);
  winsim::ResetPlatformCallCounts();
  iteration(count);
  return winsim::PlatformCallCounts();
}

uint64_t Total(const std::map<std::string, uint64_t>& calls) {
  uint64_t total = 0;
  for (const auto& [function, count] : calls) total += count;
  return total;
}

// The console output as usual, plus the mean real time of each run by name.
class CostReporter : public benchmark::ConsoleReporter {
 public:
  // A reporter of our own gets no colour from the flags: colour only on a terminal.
  CostReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        time_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }

  // Mean time per call in microseconds; 0 when it did not run.
  double Time(const std::string& name) const {
    const auto found = time_.find(name);
    return found == time_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> time_;
};

std::string Name(const char* what, int count) { return std::string(what) + "/" + std::to_string(count); }

// One quantity per camera at each world size, with its ratio to the one-camera world.
void PrintPerCamera(const char* what, const char* unit, const std::vector<double>& totals) {
  const double one = totals[0];
  std::printf("  %-18s %-6s", what, unit);
  for (std::size_t i = 0; i < kWorldSizes.size(); ++i) {
    const double perCamera = totals[i] / kWorldSizes[i];
    std::printf("  | %2d: %10.1f", kWorldSizes[i], perCamera);
    if (i > 0 && one > 0) std::printf(" x%.2f", perCamera / one);
  }
  std::printf("\n");
}

void PrintCosts(const CostReporter& reporter, const char* what, Iteration iteration) {
  std::vector<double> times;
  std::vector<double> calls;
  for (const int count : kWorldSizes) {
    times.push_back(reporter.Time(Name(what, count)));
    calls.push_back(static_cast<double>(Total(CallsOf(iteration, count))));
  }
  PrintPerCamera(what, "us", times);
  PrintPerCamera("", "calls", calls);
}

void PrintListings() {
  std::printf("  SetupDiGetClassDevsA per discovery pass");
  for (const int count : kWorldSizes) {
    std::printf("  | %2d: %llu", count,
                static_cast<unsigned long long>(CallsOf(Discovery, count)["SetupDiGetClassDevsA"]));
  }
  std::printf("\n");
}

struct Benchmark {
  const char* name;
  Iteration iteration;
};
const Benchmark kBenchmarks[] = {{"Discovery", Discovery}, {"DiscoveryAndInit", DiscoveryAndInit}};

}  // namespace

int main(int argc, char** argv) {
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  for (const int count : kWorldSizes) {
    for (const Benchmark& bench : kBenchmarks) {
      benchmark::RegisterBenchmark(Name(bench.name, count).c_str(), Run, bench.iteration, count)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nPer camera by world size (cameras: value), with the ratio to the one-camera world (same run):\n");
  for (const Benchmark& bench : kBenchmarks) PrintCosts(reporter, bench.name, bench.iteration);
  PrintListings();
  return 0;
}
