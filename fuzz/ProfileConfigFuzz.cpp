// Fuzz target: a camera profile's JSON text loaded into a module camera's profile holder and, when it is valid, applied
// (to a camera that is not open, so every setting is refused by the camera, not by the holder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "families/ZkUCBCamera.h"
#include "zelkorsdk.h"

namespace {

std::shared_ptr<ZkUCBCamera> Camera() {
  ZkDeviceInfo info{};
  info.name = info.deviceName = "SimCam UB100";
  info.productType = ZK_CAMERA_PRODUCT_TYPE_UCB;
  info.vid = 0x04B4;
  info.pid = 0x0821;  // a product with eHDR, so those members reach the camera too
  return std::make_shared<ZkUCBCamera>(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static const std::shared_ptr<ZkUCBCamera> camera = Camera();
  const int loaded = ZkLoadProfileConfig(camera, std::string(reinterpret_cast<const char*>(data), size));
  if (loaded != 0 && loaded != -1) std::abort();
  if (loaded == 0) {
    if (ZkActivateProfileImageProcessing(camera) != 0) std::abort();  // the document holds every profile object
    if (ZkActivateProfileStreaming(camera) != -1) std::abort();       // no format list on a closed camera
  }
  return 0;
}
