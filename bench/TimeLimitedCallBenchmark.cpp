// One time-limited read over the channel ("getUVCImageProcessing": pool worker, gate, promise) against a read over
// the same road without the pool ("getDeviceName") and against ZkGetUVCImageProcessing called directly, alternating
// rounds of the same run: the median over the rounds of the cost per call and of the ratios within a round (robust to
// a loaded machine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <winsim/Clock.h>
#include <winsim/HostApp.h>
#include <zelkorsdk.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

#include "BenchCameras.h"
#include "CameraHandleManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using flutter::EncodableValue;
namespace dart = winsim::dart;

constexpr int kRounds = 25;
constexpr int kCallsPerRound = 200;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One measured road: the cost per call of each round.
struct Road {
  Road(const char* name, std::function<bool()> call) : name(name), call(std::move(call)) {}

  // Times one round; false when a call failed.
  bool Round() {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      if (!call()) return false;
    }
    perCall.push_back(std::chrono::duration<double>(Clock::now() - start).count() / kCallsPerRound);
    return true;
  }

  // The median over the rounds of this road's cost divided by `base`'s in the same round.
  double RatioTo(const Road& base) const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < perCall.size(); ++i) ratios.push_back(perCall[i] / base.perCall[i]);
    return Median(ratios);
  }

  const char* name;
  std::function<bool()> call;  // answers whether the call succeeded
  std::vector<double> perCall;
};

}  // namespace

int main() {
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  winsim::SetSleepScale(0);
  BuildBenchWorld();
  winsim::HostApp app;
  app.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
  const winsim::HostReply made = app.Call("zelkorsdk", "initializeCameraDevice", dart::Int(0));
  if (!made.IsSuccess()) {
    std::fprintf(stderr, "no camera: %s\n", winsim::ToText(made).c_str());
    return 1;
  }
  const int id = std::get<int32_t>(made.value);
  std::shared_ptr<ZkCamera> camera = zelkorsdk::CameraHandleManager::getInstance().getCamera(id);
  if (ZkOpen(camera) != 0) {
    std::fprintf(stderr, "the camera did not open\n");
    return 1;
  }
  const EncodableValue brightness = dart::List({dart::Int(id), dart::Int(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS)});
  Road roads[] = {
      {"getUVCImageProcessing over the channel",
       [&] { return app.Call("zelkorsdk", "getUVCImageProcessing", brightness).IsSuccess(); }},
      {"getDeviceName over the channel",
       [&] { return app.Call("zelkorsdk", "getDeviceName", dart::Int(id)).IsSuccess(); }},
      {"ZkGetUVCImageProcessing directly",
       [&] {
         long value = 0;
         int flag = 0;
         return ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag) == 0;
       }},
  };
  for (int round = 0; round <= kRounds; ++round) {  // round 0 warms up (the pool's first thread) and is dropped
    for (Road& road : roads) {
      if (!road.Round()) {
        std::fprintf(stderr, "a call failed: %s\n", road.name);
        return 1;
      }
      if (round == 0) road.perCall.clear();
    }
  }
  std::printf("%d rounds of %d calls each, medians over the rounds:\n", kRounds, kCallsPerRound);
  for (const Road& road : roads) std::printf("%-40s %10.2f us per call\n", road.name, Median(road.perCall) * 1e6);
  std::printf("ratio time-limited / plain channel call: %.2f\n", roads[0].RatioTo(roads[1]));
  std::printf("ratio time-limited / direct SDK call:    %.2f\n", roads[0].RatioTo(roads[2]));
  ZkClose(camera);
  camera.reset();
  app.Call("zelkorsdk", "releaseCameraHandle", dart::Int(id));
  app.Shutdown();
  return 0;
}
