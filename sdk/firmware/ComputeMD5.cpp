// MD5 after RFC 1321: 64-byte blocks, four rounds of sixteen steps, the length in bits appended little-endian.
#include "ComputeMD5.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Per-step left-rotation amounts: four values repeated four times for each of the four rounds. No
// entry is 0 or 32, so RotateLeft never shifts by the full word width.
constexpr uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// T[i] = floor(2^32 * |sin(i + 1)|).
const std::array<uint32_t, 64>& SineTable() {
  // Built once, on first use, by a function-local static. Every later Block call reads the same 64
  // values.
  static const std::array<uint32_t, 64> table = [] {
    std::array<uint32_t, 64> values{};
    for (int i = 0; i < 64; ++i)
      values[i] = static_cast<uint32_t>(std::floor(4294967296.0 * std::fabs(std::sin(i + 1))));
    return values;
  }();
  return table;
}

// The count is never 0 here. Every count comes from kShifts, which spans 4 to 23.
uint32_t RotateLeft(uint32_t value, uint32_t count) { return value << count | value >> (32 - count); }

void Block(const uint8_t* block, std::array<uint32_t, 4>& state) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    // Assembles each 32-bit word little-endian. The top byte is widened to uint32_t before the
    // 24-bit shift, so a byte of 0x80 or more cannot overflow a signed int.
    words[i] =
        block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f = 0;
    int g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Each step adds the round function, the table constant and the selected message word. It
    // rotates the sum and adds b, then shifts the four registers: a takes d, d takes c, c takes b.
    const uint32_t next = b + RotateLeft(a + f + SineTable()[i] + words[g], kShifts[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added into the running state rather than replacing it. This chains every
  // block to the ones before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::array<uint8_t, 16> ComputeMD5(const uint8_t* data, std::size_t length) {
  std::array<uint32_t, 4> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  // Only whole 64-byte blocks are hashed straight from the caller's data. For a length of 130,
  // blocks start at 0 and 64, and 2 bytes are left for the tail.
  const std::size_t whole = length / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) Block(data + at, state);
  std::vector<uint8_t> tail(data + whole, data + length);
  // Padding is one 0x80 byte, then zeros up to 56 mod 64, then the 8-byte bit length. With a
  // 2-byte tail this gives 2 + 1 + 53 + 8 = 64, one block. A tail of 56 to 63 bytes spills into a
  // second block.
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (int i = 0; i < 8; ++i) tail.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  for (std::size_t at = 0; at < tail.size(); at += 64) Block(tail.data() + at, state);
  std::array<uint8_t, 16> digest{};
  // The digest is the four state words written low byte first, word 0 first.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
  return digest;
}
