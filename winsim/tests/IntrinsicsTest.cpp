// The microcontroller module's lens calibration block, byte for byte.
#include <limits>

#include <gtest/gtest.h>
#include <winsim/Intrinsics.h>

namespace {

using winsim::Blob;

TEST(Intrinsics, BlockIsBigEndianInItsOrder) {
  winsim::SimIntrinsics calibration;
  calibration.width = 1920;
  calibration.height = 1080;
  calibration.fx = 1000.0f;
  calibration.fy = -2.0f;
  calibration.cx = 0.5f;
  calibration.cy = 960.0f;
  calibration.k1 = 1.0f;
  calibration.k2 = -0.25f;
  calibration.k3 = std::numeric_limits<float>::quiet_NaN();
  calibration.p1 = std::numeric_limits<float>::infinity();
  calibration.p2 = 0.0f;
  // Width and height take two bytes each and the nine floats four each, in declaration order, 4 +
  // 36 = 40 bytes; 1920 becomes 0x07 0x80, high byte first. Floats keep their IEEE 754 bit
  // patterns: -2.0f shows the sign bit as 0xC0000000, the quiet NaN is 0x7FC00000 and infinity
  // 0x7F800000.
  const Blob expected = {0x07, 0x80, 0x04, 0x38,                                                  // width, height
                         0x44, 0x7A, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,                          // fx, fy
                         0x3F, 0x00, 0x00, 0x00, 0x44, 0x70, 0x00, 0x00,                          // cx, cy
                         0x3F, 0x80, 0x00, 0x00, 0xBE, 0x80, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00,  // k1..k3
                         0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};                         // p1, p2
  EXPECT_EQ(winsim::IntrinsicsBytes(calibration), expected);
}

}  // namespace
