// The AP1302 image signal processor's registers that more than one part of the SDK reaches, and the image sensor
// behind it: where it may answer and its identity registers.
#pragma once

#include <array>
#include <cstdint>

namespace AP1302 {

inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint16_t kIspError = 0x0006;
inline constexpr uint16_t kBootStage = 0x6002;  // 0xFFFF once the boot data are loaded
inline constexpr uint16_t kWorkMode = 0x601A;
inline constexpr uint16_t kStandbyBit = 0x0200;  // of kWorkMode

// The image sensor, through the processor.
inline constexpr std::array<uint16_t, 3> kSensorAddresses = {0x20, 0x6C, 0x6E};
inline constexpr uint16_t kSensorChipId = 0x3000;
inline constexpr uint16_t kSensorCustomerId = 0x31FE;

}  // namespace AP1302
