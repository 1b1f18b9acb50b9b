// What the module's register devices share.
#include "ModuleRegisters.h"

#include <stdexcept>
#include <string>

namespace winsim {

namespace {

constexpr uint32_t kFourCCUYVY = 0x59565955;
constexpr uint32_t kFourCCMJPG = 0x47504A4D;

}  // namespace

// Returns the reference it was given, so the width check can sit inside an expression that passes
// the description on; any width other than 2 throws, and the message names `device`.
const SimI2cDevice& WithTwoByteRegisters(const SimI2cDevice& description, const char* device) {
  if (description.registerWidth != 2) {
    throw std::invalid_argument(std::string("the ") + device + " has 2-byte registers");
  }
  return description;
}

uint16_t FormatCode(uint32_t fourCC) {
  if (fourCC == kFourCCUYVY) return 0x50;
  // Any subtype other than the two named constants gives 0x00.
  return fourCC == kFourCCMJPG ? 0x01 : 0x00;
}

void PutBigEndian(std::array<uint8_t, 8>& bytes, std::size_t at, uint32_t value) {
  // The shift 24 - 8 * i puts the most significant byte first: 0x01020304 written at 4 fills bytes
  // 4 to 7 with 01 02 03 04. `at` must be at most 4 to stay in the array.
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::array<uint8_t, 8> TimestampBytes(std::chrono::steady_clock::duration since) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // The sub-second remainder, in seconds.
  const auto rest = std::chrono::duration<double>(since - seconds).count();
  std::array<uint8_t, 8> bytes{};
  PutBigEndian(bytes, 0, static_cast<uint32_t>(seconds.count()));
  // Multiplying by 2^32 makes the fraction a 32-bit fixed-point count: half a second gives
  // 0x80000000.
  PutBigEndian(bytes, 4, static_cast<uint32_t>(rest * 0x1p32));
  return bytes;
}

}  // namespace winsim
