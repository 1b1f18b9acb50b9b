// The firmware-file fixture builders: each layout's bytes pinned field by field, and the combined image's check
// values.
#include <gtest/gtest.h>
#include <winsim/BootHeader.h>
#include <winsim/CombinedImageFile.h>
#include <winsim/KoraFirmwareFile.h>

namespace {

using winsim::Blob;

// Head layout traced from the bytes: four version bytes, then control address 0x1000 as 00 10 00
// 00, control length 3, boot-data address 0x18000 as 00 80 01 00 and boot-data length 2, all
// little-endian. That makes a 20-byte head, followed by the control part and then the boot data.
TEST(KoraFirmwareFile, HeadThenControlThenBootData) {
  winsim::SimKoraFirmwareFile file;
  file.version = {1, 2, 3, 4};
  file.controlAddr = 0x00001000;
  file.control = {0xC0, 0xC1, 0xC2};
  file.bootdataAddr = 0x00018000;
  file.bootdata = {0xB0, 0xB1};
  const Blob expected = {1,    2,    3,    4,    0x00, 0x10, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
                         0x80, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC0, 0xC1, 0xC2, 0xB0, 0xB1};
  EXPECT_EQ(winsim::KoraFirmwareFileBytes(file), expected);
}

TEST(KoraFirmwareFile, StatedLengthsAndTheVersionInTheControlPart) {
  winsim::SimKoraFirmwareFile file;
  file.version = {24, 7, 1, 0};
  file.control = {0xAA};
  // A stated length is written as given even when it disagrees with the single control byte.
  file.controlLen = 0xFFFFFFF0;
  file.bootdataLen = 0x125;
  // Writes the four version bytes at offset 2 of the control part, which grows with zero fill to
  // {0xAA, 0x00, 24, 7, 1, 0}.
  file.versionInControlAt = 2;
  const Blob bytes = winsim::KoraFirmwareFileBytes(file);
  EXPECT_EQ(Blob(bytes.begin() + 8, bytes.begin() + 12), (Blob{0xF0, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Blob(bytes.begin() + 16, bytes.begin() + 20), (Blob{0x25, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Blob(bytes.begin() + 20, bytes.end()), (Blob{0xAA, 0x00, 24, 7, 1, 0}));
}

// A control part of 0x4000 bytes puts the boot-data header at file offset 0x4014.
TEST(KoraFirmwareFile, HeaderFollowsAControlPartOf0x4000Bytes) {
  winsim::SimKoraFirmwareFile file;
  file.control = Blob(0x4000, 0x5A);
  file.bootdata = winsim::BootHeaderBytes(winsim::SimBootHeader{});
  const Blob bytes = winsim::KoraFirmwareFileBytes(file);
  // 20-byte head, plus 0x4000 control bytes, plus the 125 bytes of a default boot header.
  ASSERT_EQ(bytes.size(), 0x4014u + 125u);
  EXPECT_EQ(bytes[0x4013], 0x5A);
  EXPECT_EQ(bytes[0x4014], 3);
}

struct CrcCheck {
  // Expected CRC with the image's own table, while the next field is with the standard table.
  std::string text;  // bytes as characters; empty: the 256 bytes 0x00..0xFF
  uint32_t image;
  uint32_t standard;
};

TEST(CombinedImage, CrcCheckValuesOfBothTables) {
  Blob counting(256);
  for (int i = 0; i < 256; ++i) counting[i] = static_cast<uint8_t>(i);
  // The two tables agree on "123456789" and differ on "bi" by 0x10 in one byte and on the 256
  // counting bytes, so the checks tell them apart.
  for (const CrcCheck& check : {CrcCheck{"123456789", 0xCBF43926, 0xCBF43926}, CrcCheck{"bi", 0x227CC236, 0x227CC226},
                                CrcCheck{"", 0x4E1D74EB, 0x29058C73}}) {
    const Blob bytes = check.text.empty() ? counting : Blob(check.text.begin(), check.text.end());
    EXPECT_EQ(winsim::CombinedImageCrc(bytes), check.image) << check.text;
    EXPECT_EQ(winsim::CombinedImageCrc(bytes, true), check.standard) << check.text;
  }
  // Empty input yields 0.
  EXPECT_EQ(winsim::CombinedImageCrc({}), 0u);
}

// 64 header bytes plus a final four, 68 in all. The header word sits at offset 8, a CRC of the
// first 28 bytes at 28, and the name at 32.
TEST(CombinedImage, HeaderOnlyImageOf68Bytes) {
  winsim::SimCombinedImage image;
  image.headerWord = 2;
  image.name = "TEST";
  Blob expected = {0x30, 0x32, 0x58, 0x46, 0, 0, 0, 0, 0x02, 0, 0, 0};
  expected.resize(28);
  expected.insert(expected.end(), {0x2C, 0xAA, 0x7C, 0x6A, 'T', 'E', 'S', 'T'});
  expected.resize(64);
  expected.insert(expected.end(), {0xB5, 0x30, 0xFB, 0xC2});
  EXPECT_EQ(winsim::CombinedImageBytes(image), expected);
  // Only the header CRC at offset 28 should change with the table.
  image.standardTable = true;
  const Blob standard = winsim::CombinedImageBytes(image);
  EXPECT_EQ(Blob(standard.begin() + 28, standard.begin() + 32), (Blob{0xD0, 0x5E, 0x8C, 0xB3}));
}

uint32_t U32At(const Blob& bytes, std::size_t at) {
  // The top byte is cast first, because it would otherwise be promoted to int and shifted into the
  // sign bit for values of 0x80 and up.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(CombinedImage, Fx20SectionOf512Bytes) {
  winsim::SimCombinedImage image;
  image.name = "TEST";
  image.fx20.emplace();
  for (int i = 0; i < 512; ++i) image.fx20->data.push_back(static_cast<uint8_t>(i));
  const Blob bytes = winsim::CombinedImageBytes(image);
  // 64-byte header, a 32-byte section header, 512 data bytes and four final bytes: 612.
  ASSERT_EQ(bytes.size(), 612u);
  EXPECT_EQ(Blob(bytes.begin() + 4, bytes.begin() + 8), (Blob{0, 0, 0x02, 0}));
  // Offset 20 holds where the fx20 section starts, here right after the header.
  EXPECT_EQ(U32At(bytes, 20), 64u);
  EXPECT_EQ(U32At(bytes, 28), 0x7E8F2331u);
  // The section header holds the data length at +4 and its CRC at +8, and the data begins at 96.
  EXPECT_EQ(U32At(bytes, 64 + 4), 512u);
  EXPECT_EQ(U32At(bytes, 64 + 8), 0xCA9060A1u);
  EXPECT_EQ(Blob(bytes.begin() + 96, bytes.begin() + 98), (Blob{0x00, 0x01}));
  EXPECT_EQ(U32At(bytes, 608), 0xC9B6C9FBu);
  image.standardTable = true;
  EXPECT_EQ(U32At(winsim::CombinedImageBytes(image), 64 + 8), 0x1C613576u);
}

// Sections at chosen offsets with zeros between, a stated length of their own, flags and changes after the CRCs.
TEST(CombinedImage, PlacedSectionsStatedFieldsAndLateChanges) {
  winsim::SimCombinedImage image;
  image.flags = 0x8001;
  image.fpga.emplace();
  image.fpga->data = {0xF1, 0xF2};
  image.fpga->offset = 100;
  image.fpga->length = 0xFFFFFFE0;
  image.fx20.emplace();
  image.fx20->data = {0xA1};
  image.fx20->offset = 70;
  image.changes = {{8, 0x77}};
  const Blob bytes = winsim::CombinedImageBytes(image);
  ASSERT_EQ(bytes.size(), 100u + 32 + 2 + 4);
  EXPECT_EQ(Blob(bytes.begin() + 6, bytes.begin() + 9), (Blob{0x01, 0x80, 0x77}));
  // The fpga offset is kept at 12 and the fx20 offset at 20, as set rather than packed.
  EXPECT_EQ(U32At(bytes, 12), 100u);
  EXPECT_EQ(U32At(bytes, 20), 70u);
  // The stated length is written as given, though the data is two bytes.
  EXPECT_EQ(U32At(bytes, 104), 0xFFFFFFE0u);
  EXPECT_EQ(bytes[132], 0xF1);
  EXPECT_EQ(bytes[102], 0xA1);
  // Bytes between the header and the first section at 70 stay zero.
  EXPECT_EQ(bytes[64], 0);
  Blob header(bytes.begin(), bytes.begin() + 28);
  header[8] = 0;  // as it was when the CRC was computed
  EXPECT_EQ(U32At(bytes, 28), winsim::CombinedImageCrc(header));
}

}  // namespace
