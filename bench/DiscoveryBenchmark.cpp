// Benchmark of camera discovery, alone and with every camera initialised, per camera against a one-camera world.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <mfapi.h>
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

int Discover() {
  std::vector<std::pair<std::string, std::string>> devices;
  return ZkDiscoverCameraDevicesWithLocation(devices);
}

void Discovery(benchmark::State& state, int count) {
  BuildWorld(count);
  for (auto _ : state) {
    if (Discover() != count) state.SkipWithError("discovery missed cameras");
  }
  state.counters["cameras"] = count;
}

void DiscoveryAndInit(benchmark::State& state, int count) {
  BuildWorld(count);
  for (auto _ : state) {
    if (Discover() != count) state.SkipWithError("discovery missed cameras");
    for (int index = 0; index < count; ++index) {
      if (!ZkInitialCameraDevice(index)) state.SkipWithError("a camera did not initialise");
    }
  }
  state.counters["cameras"] = count;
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

void PrintRatios(const CostReporter& reporter, const char* what) {
  const double one = reporter.Time(Name(what, 1));
  if (one <= 0) return;
  std::printf("  %-18s 1 camera %10.1f us", what, one);
  for (const int count : kWorldSizes) {
    const double time = reporter.Time(Name(what, count));
    if (count == 1 || time <= 0) continue;
    std::printf("  |  %2d cameras %10.1f us, per camera x%.2f", count, time, time / count / one);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  for (const int count : kWorldSizes) {
    benchmark::RegisterBenchmark(Name("Discovery", count).c_str(), Discovery, count)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(Name("DiscoveryAndInit", count).c_str(), DiscoveryAndInit, count)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nCost per camera as a ratio to the one-camera world (same run):\n");
  PrintRatios(reporter, "Discovery");
  PrintRatios(reporter, "DiscoveryAndInit");
  return 0;
}
