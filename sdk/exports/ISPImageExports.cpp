// The ISP image-processing exports of the module cameras.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

// Both `value` and `autoFlag` are outputs. On a failed cast they keep the caller's values and -1
// comes back.
int ZkGetISPImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int& value,
                            int& autoFlag) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetISPImageProcessing");
  return module ? module->GetISPImageProcessing(property, value, autoFlag) : -1;
}

// Only the camera call writes the four range outputs, so a failed cast leaves all of them
// untouched.
int ZkGetISPImageProcessingRange(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int& min, int& max,
                                 int& step, int& defaultValue) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetISPImageProcessingRange");
  return module ? module->GetISPImageProcessingRange(property, min, max, step, defaultValue) : -1;
}

// `value` is not checked here against the range that ZkGetISPImageProcessingRange reports; it goes
// to the camera as given.
int ZkSetISPImageProcessing(std::shared_ptr<ZkCamera> camera, ZK_ISP_IMAGE_PROPERTIES property, int value) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkSetISPImageProcessing");
  return module ? module->SetISPImageProcessing(property, value) : -1;
}

// ZkResetOSPProfileConfig calls this export first and stops on a negative result from it.
int ZkSetISPImageProcessingDefault(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkSetISPImageProcessingDefault");
  return module ? module->SetISPImageProcessingDefault() : -1;
}
