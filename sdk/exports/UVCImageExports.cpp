// The UVC image-control exports.
#include "CameraGuards.h"

int ZkGetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long& value,
                            int& flag) {
  // These exports use CastUVCCamera rather than a module-camera cast. They take long values with
  // an int flag, unlike the ISP exports' int value and auto flag.
  const auto generic = CastUVCCamera(camera, "ZkGetUVCImageProcessing");
  return generic ? generic->GetUVCImageProcessing(property, value, flag) : -1;
}

int ZkGetUVCImageProcessingRange(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long& min,
                                 long& max, long& step, long& defaultValue) {
  const auto generic = CastUVCCamera(camera, "ZkGetUVCImageProcessingRange");
  return generic ? generic->GetUVCImageProcessingRange(property, min, max, step, defaultValue) : -1;
}

int ZkSetUVCImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_UVC_IMAGE_PROPERTIES property, long value, int flag) {
  const auto generic = CastUVCCamera(camera, "ZkSetUVCImageProcessing");
  // The setter passes `flag` along with the value; no range check is made here.
  return generic ? generic->SetUVCImageProcessing(property, value, flag) : -1;
}
