// The image-sensor registers behind the AP1302 and the sensor unique identifier of a module camera.
#pragma once

#include <cstdint>
#include <string>

class ZkZelkorCamera;

// The caller serialises, as for every operation on its camera.
class ZkAP1302Sensor {
 public:
  explicit ZkAP1302Sensor(ZkZelkorCamera* owner) : owner(owner) {}
  virtual ~ZkAP1302Sensor() = default;
  ZkAP1302Sensor(const ZkAP1302Sensor&) = delete;
  ZkAP1302Sensor& operator=(const ZkAP1302Sensor&) = delete;

  int AP1302SensorRegisterRead(uint16_t sid, uint16_t reg, uint16_t& value);
  int AP1302SensorRegisterWrite(uint16_t sid, uint16_t reg, uint16_t value);
  int GetSensorUniqueID(std::string& uniqueId);

 private:
  ZkZelkorCamera* owner;  // the camera that contains this object
};
