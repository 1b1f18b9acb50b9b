// The MD5 digest against the test suite of RFC 1321.
#include <string>

#include <gtest/gtest.h>

#include "firmware/ComputeMD5.h"

namespace {

// Digests the bytes of text and writes the 16-byte result as 32 lowercase hex digits, high nibble
// first, so it compares directly with the expected strings.
std::string Hex(const std::string& text) {
  const std::array<uint8_t, 16> digest = ComputeMD5(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string hex;
  // The comma operator appends both digits of one byte in a single loop statement.
  for (const uint8_t byte : digest) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  return hex;
}

class RfcSuite : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// Each pair is an input and its expected digest; the inputs range from empty to 80 bytes, so more
// than one 64-byte block is covered.
TEST_P(RfcSuite, Digest) { EXPECT_EQ(Hex(GetParam().first), GetParam().second); }

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, RfcSuite,
    testing::Values(std::pair{"", "d41d8cd98f00b204e9800998ecf8427e"},
                    std::pair{"a", "0cc175b9c0f1b6a831c399e269772661"},
                    std::pair{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                    std::pair{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                    std::pair{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                    std::pair{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                    std::pair{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"}));

}  // namespace
