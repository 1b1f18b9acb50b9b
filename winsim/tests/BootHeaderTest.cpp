// The boot-data header's two layouts: sizes, each field at its offset, and the 125-byte layout's checksums.
#include <vector>

#include <gtest/gtest.h>
#include <winsim/BootHeader.h>

namespace {

using winsim::Blob;
using winsim::BootHeaderBytes;
using winsim::SimBootHeader;

// `bytes` at `offset` of a zero-filled header of `size`, with the checksums of the 125-byte layout left to the test.
Blob At(Blob header, std::size_t offset, const Blob& bytes) {
  std::copy(bytes.begin(), bytes.end(), header.begin() + offset);
  return header;
}

TEST(BootHeader, MinimalVersion3HasItsChecksums) {
  Blob expected(125);
  expected[0] = 3;
  expected[101] = 3;  // the sum of bytes 0..100
  expected[123] = 6;  // the sum of bytes 0..122, the first checksum included
  EXPECT_EQ(BootHeaderBytes(SimBootHeader{}), expected);
}

TEST(BootHeader, Version3PutsEveryFieldAtItsOffset) {
  SimBootHeader header;
  header.contentOffset = 0x0102;
  header.sensorType = 0x0304;
  header.sensorFuseId = {0x1122, 0, 0, 0, 0, 0, 0, 0x7788};
  header.productName = "AB";
  header.lensId[15] = 0x5A;
  header.fixChecksum = 0xFFFF;
  header.hbFwVersion = {24, 7};
  header.vendorFwVersion = 300;
  header.customNumber = 0x0A0B;
  header.recordTime = {24, 12, 31, 23, 59, 58};
  header.mipiDatarate = 0x05DC;
  header.contentLen = 0x01020304;
  header.contentChecksum = 0xBEEF;
  Blob expected(125);
  expected = At(expected, 0, {3, 0x02, 0x01, 0x04, 0x03, 0x11, 0x22});
  expected = At(expected, 19, {0x77, 0x88, 'A', 'B'});
  expected = At(expected, 100, {0x5A, 0xFF, 0xFF, 24,   7,    0x2C, 0x01, 0x0B, 0x0A, 24,   12,  31,
                                23,   59,   58,   0xDC, 0x05, 0x04, 0x03, 0x02, 0x01, 0xEF, 0xBE});
  unsigned sum = 0;
  for (std::size_t i = 0; i < 123; ++i) sum += expected[i];
  expected = At(expected, 123, {static_cast<uint8_t>(sum % 65535), static_cast<uint8_t>((sum % 65535) >> 8)});
  EXPECT_EQ(BootHeaderBytes(header), expected);
}

TEST(BootHeader, Version2PutsEveryFieldAtItsOffset) {
  SimBootHeader header;
  header.version = 2;
  header.contentOffset = 0x0102;
  header.productName = std::string(70, 'P');  // cut at 64
  header.productVersion = 1;
  header.headInfo = "H";
  header.lensVersion = 2;
  header.contentVersion = 3;
  header.contentChecksum = 0x0A0B0C0D;
  header.contentLen = 0x01020304;
  header.pllBootdataLen = 0x0506;
  Blob expected(144);
  expected = At(expected, 0, {2, 0x02, 0x01});
  expected = At(expected, 3, Blob(64, 'P'));
  expected = At(expected, 67, {1, 'H'});
  expected = At(expected, 132, {2, 3, 0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05});
  EXPECT_EQ(BootHeaderBytes(header), expected);
}

TEST(BootHeader, OtherVersionsTakeThe125ByteLayout) {
  SimBootHeader header;
  header.version = 0xFF;
  const Blob bytes = BootHeaderBytes(header);
  ASSERT_EQ(bytes.size(), 125u);
  EXPECT_EQ(bytes[0], 0xFF);
}

}  // namespace
