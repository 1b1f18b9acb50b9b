// The lens calibration block of a microcontroller module.
#include <winsim/Intrinsics.h>

#include <bit>

namespace winsim {

namespace {

// Writes the low size bytes of value, most significant first: 640 with size 2 gives 02 80.
void PutBigEndian(Blob& bytes, uint32_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

// Two 2-byte dimensions, then the bit patterns of nine floats at 4 bytes each, give 4 + 36 = 40
// bytes.
Blob IntrinsicsBytes(const SimIntrinsics& intrinsics) {
  Blob bytes;
  PutBigEndian(bytes, intrinsics.width, 2);
  PutBigEndian(bytes, intrinsics.height, 2);
  for (float value : {intrinsics.fx, intrinsics.fy, intrinsics.cx, intrinsics.cy, intrinsics.k1, intrinsics.k2,
                      intrinsics.k3, intrinsics.p1, intrinsics.p2}) {
    PutBigEndian(bytes, std::bit_cast<uint32_t>(value), 4);
  }
  return bytes;
}

}  // namespace winsim
