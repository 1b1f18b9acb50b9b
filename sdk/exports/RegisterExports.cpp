// The register exports: each narrows the camera to a module camera and calls its register operation.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

// The register exports use the shared OnCamera guard. Reads fill `value` through the lambda's
// reference capture, and the 16-bit register and value go on unchecked.
int ZkAP1302I2CRead(std::shared_ptr<ZkCamera> camera, uint16_t reg, uint16_t& value) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkAP1302I2CRead",
                                  [&](ZkZelkorCamera& c) { return c.AP1302I2CRead(reg, value); });
}

int ZkAP1302I2CWrite(std::shared_ptr<ZkCamera> camera, uint16_t reg, uint16_t value) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkAP1302I2CWrite",
                                  [&](ZkZelkorCamera& c) { return c.AP1302I2CWrite(reg, value); });
}

// `sid` is passed ahead of the register as given; apart from it, the sensor variants have the same
// read and write shape.
int ZkAP1302SensorRegisterRead(std::shared_ptr<ZkCamera> camera, uint16_t sid, uint16_t reg, uint16_t& value) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkAP1302SensorRegisterRead",
                                  [&](ZkZelkorCamera& c) { return c.AP1302SensorRegisterRead(sid, reg, value); });
}

int ZkAP1302SensorRegisterWrite(std::shared_ptr<ZkCamera> camera, uint16_t sid, uint16_t reg, uint16_t value) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkAP1302SensorRegisterWrite",
                                  [&](ZkZelkorCamera& c) { return c.AP1302SensorRegisterWrite(sid, reg, value); });
}

// Neither `data` nor `dataLen` is checked here. The pointer and length go on together, so matching
// the buffer to the length is up to the caller.
int ZkGenericI2CRead(std::shared_ptr<ZkCamera> camera, uint8_t slaveAddr, uint8_t regLen, uint32_t regAddr,
                     uint16_t dataLen, uint8_t* data) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGenericI2CRead", [&](ZkZelkorCamera& c) {
    return c.GenericI2CRead(slaveAddr, regLen, regAddr, dataLen, data);
  });
}

// The write also takes a non-const buffer pointer, with the same unchecked pairing of `data` and
// `dataLen`. `regLen` comes alongside a 32-bit `regAddr`.
int ZkGenericI2CWrite(std::shared_ptr<ZkCamera> camera, uint8_t slaveAddr, uint8_t regLen, uint32_t regAddr,
                      uint16_t dataLen, uint8_t* data) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkGenericI2CWrite", [&](ZkZelkorCamera& c) {
    return c.GenericI2CWrite(slaveAddr, regLen, regAddr, dataLen, data);
  });
}
