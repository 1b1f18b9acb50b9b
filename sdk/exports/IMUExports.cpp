// The IMU exports: each narrows the camera to a module camera and calls its operation of the same name.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

namespace {

// This is the shared step of every export in this file. A failed cast returns -1 before `call`
// runs, so each lambda only ever receives a camera reference from a successful cast.
template <class Call>
int OnIMUCamera(const std::shared_ptr<ZkCamera>& camera, const char* functionName, Call call) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, functionName);
  return module ? call(*module) : -1;
}

}  // namespace

int ZkEnableIMUMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_MODE mode) {
  // The lambdas capture by reference. OnIMUCamera runs them before it returns, so the captured
  // arguments and outputs are still alive when the camera method runs.
  return OnIMUCamera(camera, "ZkEnableIMUMode", [&](ZkZelkorCamera& c) { return c.EnableIMUMode(mode); });
}

int ZkRebootIMUMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_MODE mode) {
  return OnIMUCamera(camera, "ZkRebootIMUMode", [&](ZkZelkorCamera& c) { return c.RebootIMUMode(mode); });
}

// The vector is passed on by reference, and its contents after the call come from the camera
// method. On a failed cast it keeps the caller's contents.
int ZkGetIMUAccData(std::shared_ptr<ZkCamera> camera, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) {
  return OnIMUCamera(camera, "ZkGetIMUAccData", [&](ZkZelkorCamera& c) { return c.GetIMUAccData(data, mode); });
}

int ZkGetIMUGyrData(std::shared_ptr<ZkCamera> camera, std::vector<float>& data, ZK_IMU_SELF_TEST_MODE mode) {
  return OnIMUCamera(camera, "ZkGetIMUGyrData", [&](ZkZelkorCamera& c) { return c.GetIMUGyrData(data, mode); });
}

int ZkGetISPUData(std::shared_ptr<ZkCamera> camera, ZkImuIspu& data) {
  return OnIMUCamera(camera, "ZkGetISPUData", [&](ZkZelkorCamera& c) { return c.GetISPUData(data); });
}

int ZkGetIMUTemperature(std::shared_ptr<ZkCamera> camera, float& celsius) {
  return OnIMUCamera(camera, "ZkGetIMUTemperature", [&](ZkZelkorCamera& c) { return c.GetIMUTemperature(celsius); });
}

int ZkGetIMUSensorTime(std::shared_ptr<ZkCamera> camera, float& seconds) {
  return OnIMUCamera(camera, "ZkGetIMUSensorTime", [&](ZkZelkorCamera& c) { return c.GetIMUSensorTime(seconds); });
}

// Enabling self-test mode and reading self-test data are separate exports. Nothing in this file
// keeps state between them.
int ZkEnableIMUSelfTestMode(std::shared_ptr<ZkCamera> camera, ZK_IMU_SELF_TEST_MODE mode) {
  return OnIMUCamera(camera, "ZkEnableIMUSelfTestMode",
                     [&](ZkZelkorCamera& c) { return c.EnableIMUSelfTestMode(mode); });
}

int ZkGetIMUSelfTestData(std::shared_ptr<ZkCamera> camera, IMUSelfTest& result) {
  return OnIMUCamera(camera, "ZkGetIMUSelfTestData", [&](ZkZelkorCamera& c) { return c.GetIMUSelfTestData(result); });
}
