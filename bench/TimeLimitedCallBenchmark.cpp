// One time-limited read over the channel ("getUVCImageProcessing": pool worker, gate, promise) against a read over
// the same road without the pool ("getDeviceName") and against ZkGetUVCImageProcessing called directly, alternating
// rounds of the same run: cost per call and ratios.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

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

constexpr int kRounds = 10;
constexpr int kCallsPerRound = 200;

// Seconds for `calls` calls of `call`, which answers whether it succeeded; -1 when one did not.
double Time(int calls, const std::function<bool()>& call) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!call()) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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
  double limited = 0, plain = 0, direct = 0;
  for (int round = 0; round < kRounds; ++round) {
    limited +=
        Time(kCallsPerRound, [&] { return app.Call("zelkorsdk", "getUVCImageProcessing", brightness).IsSuccess(); });
    plain += Time(kCallsPerRound, [&] { return app.Call("zelkorsdk", "getDeviceName", dart::Int(id)).IsSuccess(); });
    direct += Time(kCallsPerRound, [&] {
      long value = 0;
      int flag = 0;
      return ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag) == 0;
    });
  }
  if (limited < 0 || plain < 0 || direct < 0) {
    std::fprintf(stderr, "a call failed\n");
    return 1;
  }
  const double calls = double{kRounds} * kCallsPerRound;
  std::printf("%-40s %10.1f us\n", "getUVCImageProcessing over the channel", limited / calls * 1e6);
  std::printf("%-40s %10.1f us\n", "getDeviceName over the channel", plain / calls * 1e6);
  std::printf("%-40s %10.1f us\n", "ZkGetUVCImageProcessing directly", direct / calls * 1e6);
  std::printf("ratio time-limited / plain channel call: %.2f\n", limited / plain);
  std::printf("ratio time-limited / direct SDK call:    %.2f\n", limited / direct);
  ZkClose(camera);
  camera.reset();
  app.Call("zelkorsdk", "releaseCameraHandle", dart::Int(id));
  app.Shutdown();
  return 0;
}
