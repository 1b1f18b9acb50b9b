// The camera guards.
#include "CameraGuards.h"

int LogInvalidCameraPointer(const char* functionName) {
  // The -1 lets a caller return this call's result directly as its failure code.
  LogError("{}: Invalid Camera Pointer", functionName);
  return -1;
}

std::string DescribeCamera(const std::shared_ptr<ZkCamera>& camera) {
  if (!camera) return "<null camera>";
  const std::string& name = camera->DeviceInfo().deviceName;
  // An empty device name falls back to a placeholder, so error lines never show a blank name.
  return name.empty() ? "<unknown camera>" : name;
}

std::shared_ptr<ZkGenericCamera> CastGenericCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName) {
  return CastCamera<ZkGenericCamera>(camera, functionName);
}

std::shared_ptr<ZkGenericCamera> CastUVCCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName) {
  std::shared_ptr<ZkGenericCamera> generic = CastGenericCamera(camera, functionName);
  // The interface test runs only after the class test has passed; a null or non-generic camera has
  // already been logged, so it gets no second line.
  if (generic && generic->DeviceInfo().interfaceType != ZK_CAMERA_INTERFACE_TYPE_USB) {
    LogError("{}: Cannot Support this Function: {}", DescribeCamera(camera), functionName);
    return nullptr;
  }
  return generic;
}
