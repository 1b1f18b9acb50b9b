// The GMSL link-margin export.
#include "CameraGuards.h"
#include "ZkGMSLAlgoUSB.h"
#include "ZkZelkorCamera.h"

// Narrows by itself: an empty handle gets the wrong-class line with the empty-handle description.
int ZkGMSLMarginAlgo(std::shared_ptr<ZkCamera> camera, GMSLMarginResult& result, int iterations,
                     std::function<void(int)> progress) {
  constexpr const char* kName = "ZkGMSLMarginAlgo";
  std::shared_ptr<ZkZelkorCamera> module = std::dynamic_pointer_cast<ZkZelkorCamera>(camera);
  if (!module) {
    LogError("{}: Cannot Support this Function: {}", DescribeCamera(camera), kName);
    return -1;
  }
  if (module->DeviceInfo().interfaceType != ZK_CAMERA_INTERFACE_TYPE_USB) {
    LogErrorAt(kName, "Unsupported interface type for GMSL algo.");
    return -1;
  }
  ZkGMSLAlgoUSB algo;
  return algo.RunGMSLAlgo(std::move(module), result, iterations, std::move(progress));
}
