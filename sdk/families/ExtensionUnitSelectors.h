// The module cameras' vendor extension unit: its node and the selectors of its requests.
#pragma once

#include <cstdint>

inline constexpr uint8_t kXuUnit = 2;
inline constexpr uint8_t kSelectorFirmwareVersion = 1;  // the bridge's firmware, 4 bytes
inline constexpr uint8_t kSelectorProgramMode = 2;
inline constexpr uint8_t kSelectorReset = 3;
inline constexpr uint8_t kSelectorRegister = 5;  // an AP1302 register request
inline constexpr uint8_t kSelectorTunnel = 6;    // the I2C tunnel
inline constexpr uint8_t kSelectorOSPFlag = 7;
inline constexpr uint8_t kSelectorResetLine = 9;  // the AP1302 module's reset line
inline constexpr uint8_t kSelectorBootloaderMode = 12;
