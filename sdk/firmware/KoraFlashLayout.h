// The flash of each microcontroller kind: its size and its calibration and product-information blocks, which an
// upgrade leaves alone.
#pragma once

#include <cstdint>

struct KoraFlashLayout {
  static constexpr uint32_t kBlockSize = 0x400;

  uint32_t size;
  uint32_t calibration;  // the 1 KiB calibration block; the 1 KiB product information follows it

  constexpr uint32_t productInfo() const { return calibration + kBlockSize; }
};

inline constexpr KoraFlashLayout kFlashRevA{0x20000, 0x1F800};
inline constexpr KoraFlashLayout kFlashRevB{0x40000, 0x3F800};
