// The module camera's register access shared by its families: tunnel words, 32-bit pairs and the counter resets.
#include <array>

#include "ModuleBusLock.h"
#include "ZkZelkorCamera.h"
#include "core/Logger.h"

namespace {

// Every tunnel register address is sent as two bytes.
constexpr uint8_t kRegisterWidth = 2;

}  // namespace

// Any nonzero result from GenericI2CRead is reduced to -1, so callers only ever see 0 or -1.
int ZkZelkorCamera::ReadBytes(uint16_t reg, uint16_t length, uint8_t* data) {
  return GenericI2CRead(sensorI2CAddress, kRegisterWidth, reg, length, data) == 0 ? 0 : -1;
}

// Words are big-endian: bytes 0x12,0x34 give 0x1234. On failure `word` keeps its previous value.
int ZkZelkorCamera::ReadWord(uint16_t reg, uint16_t& word) {
  std::array<uint8_t, 2> bytes{};
  if (ReadBytes(reg, 2, bytes.data()) != 0) return -1;
  word = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return 0;
}

int ZkZelkorCamera::WriteWord(uint16_t reg, uint16_t word) {
  const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  return GenericI2CWrite(sensorI2CAddress, kRegisterWidth, reg, 2, bytes.data()) == 0 ? 0 : -1;
}

// The halves are word-addressed 2 bytes apart. For example, reg 0x1000 holding 0x0001 and 0x1002
// holding 0x86A0 give 100000. The low half is not read when the high half fails, and `value` is
// untouched on any failure.
int ZkZelkorCamera::ReadLong(uint16_t reg, uint32_t& value, WordRead read) {
  uint16_t high = 0;
  uint16_t low = 0;
  if ((this->*read)(reg, high) != 0 || (this->*read)(static_cast<uint16_t>(reg + 2), low) != 0) return -1;
  value = static_cast<uint32_t>(high) << 16 | low;
  return 0;
}

// The watch starts before the high write so that it observes only that write.
int ZkZelkorCamera::WriteLong(uint16_t reg, uint32_t value, WordWrite write) {
  const ModuleBusLock::GiveUpWatch busTaken;
  const int high = (this->*write)(reg, static_cast<uint16_t>(value >> 16));
  if (busTaken.GaveUp()) return -1;  // the second half would meet the same bus
  const int low = (this->*write)(static_cast<uint16_t>(reg + 2), static_cast<uint16_t>(value));
  return high == 0 && low == 0 ? 0 : -1;
}

// The work mode is checked before the register is touched; if the mode query fails, nothing is
// read or written. The reset is a read-modify-write that ORs `bits` in, so other bits already set
// are kept and no bit is ever cleared here.
int ZkZelkorCamera::ResetCounter(uint16_t reg, uint16_t bits, const char* function, const char* standby, WordRead read,
                                 WordWrite write) {
  ZK_SENSOR_MODE mode = ZK_SENSOR_MODE_STANDBY;
  if (GetSensorWorkMode(mode) != 0) return -1;
  if (mode == ZK_SENSOR_MODE_STANDBY) {
    LogErrorAt(function, "{}", standby);
    return -1;
  }
  uint16_t word = 0;
  if ((this->*read)(reg, word) != 0) return -1;
  return (this->*write)(reg, static_cast<uint16_t>(word | bits));
}

// Only min and max matter here; step and the default are discarded. On failure, min and max may
// already hold whatever the range call left in them.
bool ZkZelkorCamera::ExposureRange(const char* function, int& min, int& max) {
  int step = 0;
  int defaultValue = 0;
  if (GetISPImageProcessingRange(ZK_ISP_IMAGE_PROPERTIES_EXPOSURE, min, max, step, defaultValue) != 0) {
    LogErrorSpelled(function, "[{}][{}]Failed to get exposure time range.");
    return false;
  }
  return true;
}
