// Camera profiles in the sample host.
#include "ProfileDemo.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zelkorsdk.h>

namespace zksample {

namespace {

// Reads the whole file as bytes into text; returns false only when it cannot be opened.
bool ReadText(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

int ApplyProfile(const std::shared_ptr<ZkCamera>& camera, const std::string& text) {
  // Nothing is activated when the profile text does not load.
  if (ZkLoadProfileConfig(camera, text) != 0) {
    std::cout << "profile: not valid\n";
    return 1;
  }
  const int image = ZkActivateProfileImageProcessing(camera);
  // Both activations run even when the first fails, so the printed line reports each one
  // separately.
  const int stream = ZkActivateProfileStreaming(camera);
  std::cout << "profile: image settings " << (image == 0 ? "applied" : "failed") << ", stream format "
            << (stream == 0 ? "set" : "not found") << "\n";
  const std::pair<const char*, ZK_ISP_IMAGE_PROPERTIES> controls[] = {
      {"brightness", ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS},
      {"gain", ZK_ISP_IMAGE_PROPERTIES_GAIN},
      {"white balance temperature", ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE}};
  std::cout << "profile: read back:";
  // Controls whose read fails are left out of the line rather than printed as zero.
  for (const auto& [name, property] : controls) {
    int value = 0;
    int autoFlag = 0;
    if (ZkGetISPImageProcessing(camera, property, value, autoFlag) == 0) std::cout << " " << name << " " << value;
  }
  uint8_t fps = 0;
  if (ZkGetMaxFPS(camera, fps) == 0) std::cout << ", max fps " << static_cast<int>(fps);
  std::cout << "\n";
  // Returns 0 only when both the image settings and the stream format were applied; the read-back
  // does not affect the result.
  return image == 0 && stream == 0 ? 0 : 1;
}

int PrintOSPProfile() {
  std::vector<std::string> names;
  // Discovers the cameras again instead of using the caller's index, so the OSP profile comes from
  // the first UCA camera, which may be a different camera.
  const int count = ZkDiscoverCameraDevices(names);
  for (int index = 0; index < count; ++index) {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
    ZK_CAMERA_PRODUCT_TYPE product = ZK_CAMERA_PRODUCT_TYPE_NONE;
    if (ZkGetDeviceProductType(camera, product) != 0 || product != ZK_CAMERA_PRODUCT_TYPE_UCA) continue;
    if (ZkOpen(camera) != 0) return 1;
    std::string json;
    ZK_OSP_PROFILE_FLAG flag{};
    const int result = ZkGetOSPProfileConfig(camera, json) == 0 && ZkGetOSPProfileFlag(camera, flag) == 0 ? 0 : 1;
    ZkClose(camera);
    // Only the first UCA camera is tried; a failure there ends the search with 1.
    if (result != 0) return 1;
    std::cout << "OSP profile of camera " << index << " (flag " << flag << "): " << json << "\n";
    return 0;
  }
  std::cout << "OSP profile: no UCA camera\n";
  return 1;
}

}  // namespace

int RunProfileDemo(int index, const std::string& path) {
  std::string text;
  if (!ReadText(path, text)) {
    std::cout << "profile: cannot read " << path << "\n";
    return 1;
  }
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
  if (!camera || ZkOpen(camera) != 0) return 1;
  std::cout << "profile " << path << " on camera " << index << ":\n";
  const int applied = ApplyProfile(camera, text);
  // The camera is closed before PrintOSPProfile makes and opens a camera of its own.
  ZkClose(camera);
  // The OSP profile is printed only after the profile was applied fully; otherwise ApplyProfile's
  // 1 is returned.
  return applied == 0 ? PrintOSPProfile() : applied;
}

}  // namespace zksample
