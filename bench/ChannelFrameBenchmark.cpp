// Frames through the plug-in's export (a new buffer per frame, freed after) against ZkGetImage into one reused
// buffer: same camera, same stream, alternating rounds of the same run; frames per second, cost per call, ratio.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <winsim/Clock.h>
#include <zelkorsdk.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

#include "BenchCameras.h"
#include "CameraHandleManager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kTimeoutMs = 1000;
constexpr int kRounds = 10;

// The camera at `index` registered with the plug-in, streaming its only format; its handle id, or -1.
int StartStreaming(int index) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
  std::vector<ZkFormat> formats;
  if (!camera || ZkOpen(camera) != 0 || ZkGetFormatList(camera, formats) != 0 || formats.empty() ||
      ZkSetFormat(camera, formats[0]) != 0 || ZkStartStreaming(camera) != 0) {
    return -1;
  }
  return zelkorsdk::CameraHandleManager::getInstance().addCamera(camera);
}

// Seconds spent on `frames` frames fetched by `fetch`, which answers whether a frame came; -1 when one did not.
template <class Fetch>
double Time(int frames, Fetch fetch) {
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (!fetch()) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr int framesPerRound = 30;
  ZkSetLogLevel(ZK_LOG_LEVEL_WARN);
  winsim::SetSleepScale(0);
  BuildBenchWorld();
  std::printf("%-16s %22s %22s %8s\n", "case", "getImageFromCamera", "ZkGetImage (reused)", "ratio");
  for (std::size_t i = 0; i < std::size(kBenchCases); ++i) {
    const BenchCase& c = kBenchCases[i];
    const int id = StartStreaming(static_cast<int>(i));
    std::shared_ptr<ZkCamera> camera = zelkorsdk::CameraHandleManager::getInstance().getCamera(id);
    if (!camera) {
      std::fprintf(stderr, "%s: the camera did not stream\n", c.name);
      return 1;
    }
    const int capacity = c.width * c.height * 3;
    std::vector<uint8_t> reused(static_cast<std::size_t>(capacity));
    double exported = 0;
    double direct = 0;
    for (int round = 0; round < kRounds; ++round) {
      exported += Time(framesPerRound, [&] {
        int result = 0;
        uint8_t* frame = getImageFromCamera(id, &result, kTimeoutMs, 0, c.width, c.height);
        freeImageBuffer(frame);
        return frame != nullptr;
      });
      direct += Time(framesPerRound, [&] {
        int size = capacity;
        return ZkGetImage(camera, reused.data(), &size, kTimeoutMs) == ZK_CAPTURE_RESULT_OK;
      });
    }
    if (exported < 0 || direct < 0) {
      std::fprintf(stderr, "%s: a frame did not come\n", c.name);
      return 1;
    }
    const double frames = double{kRounds} * framesPerRound;
    std::printf("%-16s %7.0f fps %9.1f us %7.0f fps %9.1f us %8.2f\n", c.name, frames / exported,
                exported / frames * 1e6, frames / direct, direct / frames * 1e6, exported / direct);
    ZkStopStreaming(camera);
    ZkClose(camera);
    zelkorsdk::CameraHandleManager::getInstance().removeCamera(id);
  }
  std::printf("ratio: time per frame through the export (allocation and release included) / ZkGetImage\n");
  return 0;
}
