// The sensor identity and lens calibration exports: each narrows the camera to a module camera and calls one
// operation.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

// The export's name differs from the method it calls. It reads the current sensor format, filling
// width, height and the format name through reference captures.
int ZkGetSensorFormat(std::shared_ptr<ZkCamera> camera, int& width, int& height, std::string& format) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGetSensorFormat",
                                  [&](ZkZelkorCamera& c) { return c.GetCurrentSensorFormat(width, height, format); });
}

int ZkGetSensorUniqueID(std::shared_ptr<ZkCamera> camera, std::string& uniqueId) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGetSensorUniqueID",
                                  [&](ZkZelkorCamera& c) { return c.GetSensorUniqueID(uniqueId); });
}

// The mode is an output passed on by reference; on success its value comes from the camera.
int ZkGetSensorWorkMode(std::shared_ptr<ZkCamera> camera, ZK_SENSOR_MODE& mode) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGetSensorWorkMode",
                                  [&](ZkZelkorCamera& c) { return c.GetSensorWorkMode(mode); });
}

// Read and write use the same ZkIntrinsics type. The getter fills it by reference; the writer
// takes its own copy by value.
int ZkGetIntrinsics(std::shared_ptr<ZkCamera> camera, ZkIntrinsics& intrinsics) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGetIntrinsics",
                                  [&](ZkZelkorCamera& c) { return c.GetIntrinsics(intrinsics); });
}

int ZkWriteIntrinsics(std::shared_ptr<ZkCamera> camera, ZkIntrinsics intrinsics) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkWriteIntrinsics",
                                  [&](ZkZelkorCamera& c) { return c.WriteIntrinsics(intrinsics); });
}

// The binary path is moved into the call, leaving the export's parameter moved-from. No file check
// happens here.
int ZkWriteIntrinsicsFromBinary(std::shared_ptr<ZkCamera> camera, std::string binPath) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkWriteIntrinsicsFromBinary",
                                  [&](ZkZelkorCamera& c) { return c.WriteIntrinsicsFromBinary(std::move(binPath)); });
}
