// The lens calibration a microcontroller module keeps in its registers from 0x4800 on, as bytes.
#pragma once

#include <cstdint>

#include <winsim/Blob.h>

namespace winsim {

inline constexpr uint32_t kIntrinsicsRegister = 0x4800;

// Resolution, focal lengths, principal point, radial (k1..k3) and tangential (p1, p2) coefficients.
struct SimIntrinsics {
  uint16_t width = 0;
  uint16_t height = 0;
  float fx = 0;
  float fy = 0;
  float cx = 0;
  float cy = 0;
  float k1 = 0;
  float k2 = 0;
  float k3 = 0;
  float p1 = 0;
  float p2 = 0;
};

// 40 bytes: width and height as 16-bit numbers, then the nine IEEE 754 single-precision values, all big-endian.
Blob IntrinsicsBytes(const SimIntrinsics& intrinsics);

}  // namespace winsim
