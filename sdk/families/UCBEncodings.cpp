// The fixed-point forms of the microcontroller module's 16-bit registers.
#include "UCBEncodings.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest word DecodeAtm and DecodeRatio read as non-negative, and the cap EncodeAtm writes.
constexpr uint16_t kPositiveLimit = 0x7FFF;

// i(x) * scale + trunc(frac(x) * scale).
int FixedWord(double x, int scale) {
  // Both casts truncate toward zero, so a negative x gives a negative fraction term. For x = −0.5
  // and scale 4096, whole is 0 and the result is −2048.
  const int whole = static_cast<int>(x);
  return whole * scale + static_cast<int>((x - whole) * scale);
}

uint32_t BigEndian(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

}  // namespace

double DecodeOffset412(uint16_t word, double offset) { return (word >> 12) + (word & 0x0FFF) / 4096.0 - offset; }

uint16_t EncodeOffset412(double value, double offset) {
  // The mask keeps the two's-complement low 16 bits of a negative result: −2048 becomes 0xF800.
  return static_cast<uint16_t>(FixedWord(value + offset, 4096) & 0xFFFF);
}

double DecodeBacklight(uint16_t word) {
  const int first = word >> 8;
  const int whole = first > 128 ? first - 256 : first;
  // 0x0F00 gives 15 + 0 − 15 = 0, the word EncodeBacklight(0) writes as FixedWord(15, 256) = 3840.
  return whole + (word & 0xFF) / 256.0 - 15;
}

uint16_t EncodeBacklight(double value) { return static_cast<uint16_t>(FixedWord(value + 15, 256)); }

double DecodeUnsigned88(uint16_t word) { return (word >> 8) + (word & 0xFF) / 256.0; }

uint16_t EncodeUnsigned88(double value) { return static_cast<uint16_t>(FixedWord(value, 256)); }

double DecodeAtm(uint16_t word) {
  const int whole = word > kPositiveLimit ? (word >> 12) - 16 : word >> 12;
  return static_cast<float>(whole) + static_cast<float>(word & 0x0FFF) * 0x1p-12f;
}

uint16_t EncodeAtm(double value) {
  const float f = static_cast<float>(value);
  // The negated comparison sends zero, negatives and NaN alike to 0.
  if (!(f > 0)) return 0;
  const int whole = static_cast<int>(f);
  // Only four integer bits survive the mask. 1.5 becomes 0x1000 + 2048 = 0x1800, and 8.0 becomes
  // 0x8000, which the next line cuts to 0x7FFF.
  const auto word = static_cast<int>(static_cast<float>((whole & 0xF) << 12) + (f - static_cast<float>(whole)) * 4096);
  return static_cast<uint16_t>(std::min(word, static_cast<int>(kPositiveLimit)));
}

int DecodeRatio(uint16_t word) {
  const int whole = word > kPositiveLimit ? (word >> 8) - 256 : word >> 8;
  return static_cast<int>(std::round(static_cast<float>(whole) + static_cast<float>(word & 0xFF) / 256.0f));
}

// 3 becomes 0x0300. 200 becomes 0xC800, above the cap, so 0x7FFF is written.
uint16_t EncodeRatio(int value) { return static_cast<uint16_t>(std::min((value & 0xFF) << 8, 0x7FFF)); }

float DecodeTimestamp(const std::array<uint8_t, 8>& bytes) {
  const auto seconds = static_cast<int32_t>(BigEndian(bytes.data()));
  const uint32_t fraction = BigEndian(bytes.data() + 4);
  // The fraction is scaled in double before the narrowing to float.
  return static_cast<float>(seconds) + static_cast<float>(fraction * 0x1p-32);
}
