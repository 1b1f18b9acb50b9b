// The image-sensor registers behind the AP1302 and the sensor unique identifier of a module camera.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class ZkZelkorCamera;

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
  struct RegisterWrite {
    uint16_t reg;
    uint16_t value;
  };

  const std::string& Name() const;
  // `steps` with the transfer engine of the camera's device held, so that no other transfer's fields land between
  // them; its lines come after. -1 after an error line when the engine stays another's.
  template <class Steps>
  int Transfer(const char* operation, const Steps& steps);
  // Reads the processor's chip identifier; false after an error line, or after the read's own line when it gave up.
  bool CheckChipId(const char* operation);
  // Reads the transfer status until the engine is idle, at most `polls` reads; false after "<label> Fail!", or at
  // once when a read gave up.
  bool WaitForIdle(const char* operation, const char* label, int polls, bool trace);
  // Writes a transfer's registers in order, the start last; false after an error line at the first that fails.
  bool Program(const char* operation, std::initializer_list<RegisterWrite> writes);
  // The fuse identifier of a version 3 boot-data header with a valid checksum; false when there is none, or when a
  // read of the header gave up.
  bool HeaderFuseId(std::string& uniqueId);
  // The processor answers, its sensor woken; false after an error line.
  bool WakeSensor();
  // The first sensor address that answers a non-zero chip identifier; false after an error line, or at once when a
  // read gave up.
  bool FindSensor(uint16_t& sid, uint16_t& chipId);

  ZkZelkorCamera* owner;  // the camera that contains this object
};
