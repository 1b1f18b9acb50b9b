// The FX20 combined image: the CRC's check values, the loader's table of files, validation and the error texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <winsim/CombinedImageFile.h>

#include "firmware/CombinedImage.h"
#include "firmware/Crc32.h"
#include "firmware/ImageError.h"
#include "support/TempDir.h"

namespace {

using winsim::Blob;
using ZkFX20Internal::CombinedImage;

// Pins the CRC against fixed inputs: the nine ASCII digits give 0xCBF43926, the published check
// value of the common reflected CRC-32, and the 256-byte run 0x00..0xFF covers every table index
// once.
TEST(FX20Crc32, CheckValues) {
  const std::string digits = "123456789";
  const std::string bi = "bi";
  Blob counting(256);
  for (int i = 0; i < 256; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(ZkFX20Internal::Crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  EXPECT_EQ(ZkFX20Internal::Crc32(reinterpret_cast<const uint8_t*>(bi.data()), bi.size()), 0x227CC236u);
  EXPECT_EQ(ZkFX20Internal::Crc32(counting.data(), counting.size()), 0x4E1D74EBu);
  // A zero length must return 0 without reading the pointer's bytes, so an empty section's CRC is
  // 0.
  EXPECT_EQ(ZkFX20Internal::Crc32(counting.data(), 0), 0u);
  // Table entries are checked on their own, so a wrong table entry is reported even when no test
  // input reaches it.
  EXPECT_EQ(ZkFX20Internal::kCrc32Table[111], 0xDD0D7CD9u);
  EXPECT_EQ(ZkFX20Internal::kCrc32Table[245], 0xCDD706B3u);
  EXPECT_EQ(ZkFX20Internal::kCrc32Table[255], 0x2D02EF8Du);
}

// Codes 11, 13 and 14 are the results load() returns in the table below; any code without its own
// text, above or below the known ones, gives "Unknown error".
TEST(FX20ImageError, Texts) {
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(0), "Success");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(9), "FX20 HEX file parse error");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(11), "Image file not found");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(13), "Image file format invalid");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(14), "Image CRC mismatch");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(15), "Memory allocation error");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(16), "Unknown error");
  EXPECT_EQ(ZkFX20Internal::ImageErrorText(-1), "Unknown error");
}

// Gives non-zero, offset-dependent section data through the byte cast; for example i = 40 gives
// 283, which is stored as 27.
Blob Counting(std::size_t size) {
  Blob bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Builds an image with header word 2 and name TEST; a size of nullopt leaves that part absent, and
// any other size creates the part filled with Counting data.
winsim::SimCombinedImage Image(std::optional<std::size_t> fpga, std::optional<std::size_t> fx20) {
  winsim::SimCombinedImage image;
  image.headerWord = 2;
  image.name = "TEST";
  if (fpga) image.fpga.emplace().data = Counting(*fpga);
  if (fx20) image.fx20.emplace().data = Counting(*fx20);
  return image;
}

Blob Bytes(const winsim::SimCombinedImage& image) { return winsim::CombinedImageBytes(image); }

// std::vector::resize drops the tail, or pads with zeros if the size is larger; the table uses it
// to cut a header-only file to 67 bytes.
Blob Cut(Blob bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The image is taken by value, so each table row changes its own copy before it is serialised.
template <class Change>
Blob Changed(winsim::SimCombinedImage image, Change change) {
  change(image);
  return Bytes(image);
}

// One file and what the loader makes of it.
struct LoadCase {
  const char* name;
  std::optional<Blob> file;  // none: no file at the path
  // load()'s return value, using the codes that ImageErrorText names.
  int result;
  std::string lastError;  // "" when none is set
  bool fpga;              // present afterwards
  bool fx20;
  bool valid;  // validate() afterwards
  // The rows show that the name stays at this value whenever load() fails, even when a part was
  // already kept; only successful loads take the file's name.
  std::string imageName = "FX3G2";
};

class CombinedImageLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(CombinedImageLoad, ResultErrorAndParts) {
  const LoadCase& row = GetParam();
  TempDir dir;
  const std::string path =
      row.file ? dir.Write("image.img", std::string(row.file->begin(), row.file->end())) : dir / "missing.img";
  CombinedImage image;
  EXPECT_EQ(image.load(path), row.result);
  // A missing file's error text is built from the path, so row.lastError is not used in that case.
  EXPECT_EQ(image.lastError, row.file ? row.lastError : "Failed to open file: " + path);
  EXPECT_EQ(image.fpga.present, row.fpga);
  EXPECT_EQ(image.fx20.present, row.fx20);
  // The rows show that validate() is true without parts and after failed loads, but false for an
  // 8-byte FPGA part and a 511-byte FX20 part.
  EXPECT_EQ(image.validate(), row.valid);
  EXPECT_EQ(image.name, row.imageName);
}

// The 0xFFFFFFE0 length would wrap a 32-bit offset-plus-length sum, yet it is still refused as
// outside the file; a header CRC built with the standard table is refused as a header mismatch.
INSTANTIATE_TEST_SUITE_P(
    Files, CombinedImageLoad,
    testing::Values(
        LoadCase{"Missing", std::nullopt, 11, "", false, false, true},
        LoadCase{"Of67Bytes", Cut(Bytes(Image({}, {})), 67), 13, "Image file too small", false, false, true},
        LoadCase{"HeaderOnly", Bytes(Image({}, {})), 0, "", false, false, true, "TEST"},
        LoadCase{"MagicAsText",
                 Changed(Image({}, {}),
                         [](auto& i) {
                           // The four characters in reading order do not match the stored magic
                           // word, so the image is refused as format invalid rather than as a CRC
                           // mismatch.
                           i.changes = {{0, 'F'}, {1, 'X'}, {2, '2'}, {3, '0'}};
                         }),
                 13, "Invalid image magic number", false, false, true},
        LoadCase{"HeaderChangedAfterItsCrc",
                 Changed(Image({}, {}),
                         [](auto& i) {
                           // The change is applied after the CRCs are computed, so only the header
                           // CRC disagrees.
                           i.changes = {{8, 3}};
                         }),
                 14, "Header CRC mismatch", false, false, true},
        LoadCase{"SectionByteChangedAfterTheCrcs",
                 Changed(Image({}, 600),
                         [](auto& i) {
                           // Byte 200 lies in the section data, after the 64-byte header and the
                           // 32-byte section header, yet the error names the whole-image CRC, so
                           // that check runs before the section's own CRC.
                           i.changes = {{200, 0}};
                         }),
                 14, "Image CRC mismatch", false, false, true},
        LoadCase{"FpgaCrcStatedWrong", Changed(Image(100, 600), [](auto& i) { i.fpga->crc = 0x12345678; }), 14,
                 "FPGA data CRC mismatch", true, false, true},
        LoadCase{"Fx20CrcStatedWrongKeepsTheFpgaPart",
                 Changed(Image(100, 600), [](auto& i) { i.fx20->crc = 0x12345678; }), 14, "FX20 data CRC mismatch",
                 true, true, true},
        LoadCase{"FpgaSectionPastTheEnd", Changed(Image(100, {}), [](auto& i) { i.fpga->length = 105; }), 13,
                 "FPGA section lies outside the image file", false, false, true},
        LoadCase{"Fx20LengthWrappingThirtyTwoBits",
                 Changed(Image({}, 600), [](auto& i) { i.fx20->length = 0xFFFFFFE0; }), 13,
                 "FX20 section lies outside the image file", false, false, true},
        LoadCase{"Fx20FlagWithoutASection", Changed(Image({}, {}), [](auto& i) { i.flags = 0x0002; }), 13,
                 "FX20 section lies outside the image file", false, false, true},
        LoadCase{"StandardTable", Changed(Image({}, {}), [](auto& i) { i.standardTable = true; }), 14,
                 "Header CRC mismatch", false, false, true},
        LoadCase{"FpgaOf8Bytes", Bytes(Image(8, {})), 0, "", true, false, false, "TEST"},
        LoadCase{"Fx20Of512Bytes", Bytes(Image({}, 512)), 0, "", false, true, true, "TEST"},
        LoadCase{"Fx20Of511Bytes", Bytes(Image({}, 511)), 0, "", false, true, false, "TEST"},
        LoadCase{"BothPartsAtChosenOffsets",
                 Changed(Image(16, 512),
                         [](auto& i) {
                           // The FX20 part is placed before the FPGA part, with a gap between
                           // them; loading accepts this as long as both parts lie inside the file.
                           i.fpga->offset = 700;
                           i.fx20->offset = 80;
                         }),
                 0, "", true, true, true, "TEST"},
        LoadCase{"NameOf16CharactersContinues", Changed(Image({}, {}), [](auto& i) { i.name = "ABCDEFGHIJKLMNOPqrs"; }),
                 0, "", false, false, true, "ABCDEFGHIJKLMNOPqrs"},
        LoadCase{"NameOf32Characters", Changed(Image({}, {}), [](auto& i) { i.name = std::string(40, 'N'); }), 0, "",
                 false, false, true, std::string(32, 'N')}),
    [](const auto& info) { return std::string(info.param.name); });

// The worked fixtures: a header-only image of header word 2 and an FX20 part of 0x00..0xFF twice.
TEST(CombinedImageLoad, WorkedFixturesLoadWithTheirFields) {
  TempDir dir;
  winsim::SimCombinedImage fixture = Image({}, {});
  CombinedImage headerOnly;
  const Blob headerBytes = Bytes(fixture);
  ASSERT_EQ(headerOnly.load(dir.Write("a.img", std::string(headerBytes.begin(), headerBytes.end()))), 0);
  EXPECT_EQ(headerOnly.headerWord, 2u);
  // The second fixture also pins header word 0.
  fixture.headerWord = 0;
  fixture.fx20.emplace();
  for (int i = 0; i < 512; ++i) fixture.fx20->data.push_back(static_cast<uint8_t>(i));
  const Blob bytes = Bytes(fixture);
  // 612 = 64-byte header + 32-byte section header + 512 data bytes + 4-byte trailer CRC.
  ASSERT_EQ(bytes.size(), 612u);
  CombinedImage image;
  ASSERT_EQ(image.load(dir.Write("b.img", std::string(bytes.begin(), bytes.end()))), 0);
  EXPECT_EQ(image.fx20.length, 512u);
  EXPECT_EQ(image.fx20.crc, 0xCA9060A1u);
  EXPECT_EQ(image.fx20.data, fixture.fx20->data);
  // 512 bytes is the smallest FX20 part that the rows above show validating.
  EXPECT_TRUE(image.validate());
}

}  // namespace
