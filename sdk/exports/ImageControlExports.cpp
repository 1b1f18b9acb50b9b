// The image-control exports that the module camera families answer, and the bridge reset.
#include "CameraGuards.h"
#include "families/ZkZelkorUVCCamera.h"

namespace {

// The camera narrowed to a module camera and `call` on it; -1 after the guard's line when it is not one.
template <class Call>
int OnModuleCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName, Call call) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, functionName);
  // `call` is reached only after a successful cast, so this dereference never sees an empty
  // pointer. The lambda's return value becomes the export's result.
  return module ? call(*module) : -1;
}

}  // namespace

// Output widths differ by export: exposure is 32-bit; gain, frame count and FPS are 8-bit;
// throughput is 16-bit.
int ZkGetCurrentExposure(std::shared_ptr<ZkCamera> camera, uint32_t& exposure) {
  return OnModuleCamera(camera, "ZkGetCurrentExposure",
                        [&](ZkZelkorCamera& c) { return c.GetCurrentExposure(exposure); });
}

int ZkGetCurrentGain(std::shared_ptr<ZkCamera> camera, uint8_t& gain) {
  return OnModuleCamera(camera, "ZkGetCurrentGain", [&](ZkZelkorCamera& c) { return c.GetCurrentGain(gain); });
}

int ZkGetFrameCount(std::shared_ptr<ZkCamera> camera, uint8_t& count) {
  return OnModuleCamera(camera, "ZkGetFrameCount", [&](ZkZelkorCamera& c) { return c.GetFrameCount(count); });
}

int ZkResetFrameCount(std::shared_ptr<ZkCamera> camera) {
  // The reset lambdas capture nothing because they pass no arguments on.
  return OnModuleCamera(camera, "ZkResetFrameCount", [](ZkZelkorCamera& c) { return c.ResetFrameCount(); });
}

int ZkGetTimestamp(std::shared_ptr<ZkCamera> camera, float& seconds) {
  return OnModuleCamera(camera, "ZkGetTimestamp", [&](ZkZelkorCamera& c) { return c.GetTimestamp(seconds); });
}

int ZkResetTimestamp(std::shared_ptr<ZkCamera> camera) {
  return OnModuleCamera(camera, "ZkResetTimestamp", [](ZkZelkorCamera& c) { return c.ResetTimestamp(); });
}

int ZkGetMaxFPS(std::shared_ptr<ZkCamera> camera, uint8_t& fps) {
  return OnModuleCamera(camera, "ZkGetMaxFPS", [&](ZkZelkorCamera& c) { return c.GetMaxFPS(fps); });
}

// The FPS and throughput setters pass their value on unchecked; no range check is made in this
// file.
int ZkSetMaxFPS(std::shared_ptr<ZkCamera> camera, uint8_t fps) {
  return OnModuleCamera(camera, "ZkSetMaxFPS", [&](ZkZelkorCamera& c) { return c.SetMaxFPS(fps); });
}

int ZkGetThroughPut(std::shared_ptr<ZkCamera> camera, uint16_t& throughput) {
  return OnModuleCamera(camera, "ZkGetThroughPut", [&](ZkZelkorCamera& c) { return c.GetThroughPut(throughput); });
}

int ZkSetThroughPut(std::shared_ptr<ZkCamera> camera, uint16_t throughput) {
  return OnModuleCamera(camera, "ZkSetThroughPut", [&](ZkZelkorCamera& c) { return c.SetThroughPut(throughput); });
}

// This export keeps its own guard instead of using OnModuleCamera, because BridgeRequest is called
// on the ZkZelkorUVCCamera type and OnModuleCamera only hands over a ZkZelkorCamera. Its refusal
// line names the camera through DescribeCamera.
int ZkResetUVC(std::shared_ptr<ZkCamera> camera) {
  // A null camera returns whatever LogInvalidCameraPointer returns, not a literal -1.
  if (!camera) return LogInvalidCameraPointer("ZkResetUVC");
  const auto uvc = std::dynamic_pointer_cast<ZkZelkorUVCCamera>(camera);
  if (!uvc) {
    LogError("{}: Cannot Support this Function: {}", DescribeCamera(camera), "ZkResetUVC");
    return -1;
  }
  // The reset takes the same route as ZkGotoUSBProgramMode: through BridgeRequest, under the
  // export's name.
  return uvc->BridgeRequest("ZkResetUVC", [&] { return uvc->ResetUVC(); });
}
