// What the module's register devices share: the register width they take, a stream's format code and the bytes of
// their timestamp.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <winsim/ModuleDescription.h>

namespace winsim {

// `description` when its registers are 2 bytes wide; else throws std::invalid_argument naming `device`.
const SimI2cDevice& WithTwoByteRegisters(const SimI2cDevice& description, const char* device);

// The module's format code of a stream subtype: 0x50 UYVY, 0x01 MJPG, 0x00 other.
uint16_t FormatCode(uint32_t fourCC);

// Writes `value` big-endian into bytes `at`..`at` + 3.
void PutBigEndian(std::array<uint8_t, 8>& bytes, std::size_t at, uint32_t value);

// A timestamp `since` its start: signed seconds, then the fraction in units of 2^-32 s.
std::array<uint8_t, 8> TimestampBytes(std::chrono::steady_clock::duration since);

}  // namespace winsim
