// The image-sensor registers behind the AP1302.
#include "ZkAP1302Sensor.h"

#include "PendingOperation.h"

int ZkAP1302Sensor::AP1302SensorRegisterRead(uint16_t, uint16_t, uint16_t&) {
  return PendingOperation("ZkAP1302Sensor::AP1302SensorRegisterRead", __LINE__);
}

int ZkAP1302Sensor::AP1302SensorRegisterWrite(uint16_t, uint16_t, uint16_t) {
  return PendingOperation("ZkAP1302Sensor::AP1302SensorRegisterWrite", __LINE__);
}

int ZkAP1302Sensor::GetSensorUniqueID(std::string&) {
  return PendingOperation("ZkAP1302Sensor::GetSensorUniqueID", __LINE__);
}
