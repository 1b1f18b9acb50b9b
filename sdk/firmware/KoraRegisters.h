// The KORA module microcontroller's registers that the firmware object reads and writes, 16-bit addresses.
#pragma once

#include <cstdint>

namespace KORA {

inline constexpr uint8_t kRegisterWidth = 2;
inline constexpr uint16_t kFirmwareVersionRegister = 0x3000;  // 4 bytes
inline constexpr uint16_t kSensorIdRequestRegister = 0x3006;  // 00 01 asks; 00 00 once done
inline constexpr uint16_t kSensorChipRegister = 0x3008;
inline constexpr uint16_t kSensorCustomerRegister = 0x300A;
inline constexpr uint16_t kMCUTypeRegister = 0x3020;  // the board in byte 0, the microcontroller's kind in byte 1

}  // namespace KORA
