// The fixed-point forms of the microcontroller module's 16-bit registers.
#pragma once

#include <array>
#include <cstdint>

// Signed 4.12 less `offset`; the integer part is read unsigned, so every value the setter accepts reads back.
double DecodeOffset412(uint16_t word, double offset);
uint16_t EncodeOffset412(double value, double offset);
// 8.8 with its first byte signed above 128, less 15 (backlight compensation).
double DecodeBacklight(uint16_t word);
uint16_t EncodeBacklight(double value);
// Unsigned 8.8 (zoom, pan, tilt).
double DecodeUnsigned88(uint16_t word);
uint16_t EncodeUnsigned88(double value);
// Signed 4.12 in single precision, written clamped to 0x7FFF (eHDR ATM weight and maximum).
double DecodeAtm(uint16_t word);
uint16_t EncodeAtm(double value);
// Signed 8.8 rounded to an integer, written as the low byte of the value in the high byte, clamped to 0x7FFF.
int DecodeRatio(uint16_t word);
uint16_t EncodeRatio(int value);
// Seconds from a signed 32-bit whole part and an unsigned 32-bit fraction, big-endian.
float DecodeTimestamp(const std::array<uint8_t, 8>& bytes);
