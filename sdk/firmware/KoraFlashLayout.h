// The flash of each microcontroller kind: its size and its calibration block, which an upgrade leaves alone.
#pragma once

#include <cstdint>

struct KoraFlashLayout {
  uint32_t size;
  uint32_t calibration;  // the 1 KiB calibration block; on kind 0 the product information follows it
};

inline constexpr KoraFlashLayout kFlashRevA{0x20000, 0x1F800};
inline constexpr KoraFlashLayout kFlashRevB{0x40000, 0x3F800};
