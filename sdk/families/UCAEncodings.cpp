// The fixed-point forms of the AP1302's 16-bit registers.
#include "UCAEncodings.h"

#include "UCBEncodings.h"

// 0xF800 reads as whole 15 − 16 = −1, plus 0x800/4096 = 0.5, giving −0.5.
double DecodeSigned412(uint16_t word) {
  const int whole = word >= 0x8000 ? (word >> 12) - 16 : word >> 12;
  return whole + (word & 0x0FFF) / 4096.0;
}

uint16_t EncodeSigned412(double value) { return EncodeOffset412(value, 0); }

// For 0x1080 the high byte 0x10 exceeds 0x0F, so whole is 16 − 256 = −240; adding 0x80/256 gives
// −239.5.
double DecodeBacklight88(uint16_t word) {
  const int high = word >> 8;
  const int whole = high > 0x0F ? high - 256 : high;
  return whole + (word & 0xFF) / 256.0;
}

uint16_t EncodeSigned88(double value) { return EncodeUnsigned88(value); }
