// The fixed-point forms of the AP1302's 16-bit registers that the microcontroller module does not share.
#pragma once

#include <cstdint>

// Signed 4.12, two's complement (brightness, contrast, saturation, gamma, denoise, sharpness); written truncated
// toward zero.
double DecodeSigned412(uint16_t word);
uint16_t EncodeSigned412(double value);
// Signed 8.8 whose high byte is negative above 0x0F (backlight compensation); written truncated toward zero.
double DecodeBacklight88(uint16_t word);
uint16_t EncodeSigned88(double value);
