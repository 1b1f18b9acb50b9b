// The FX20 combined image, written field by field with a CRC table computed here.
#include <winsim/CombinedImageFile.h>

#include <algorithm>
#include <array>

namespace winsim {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 32;

// The standard reflected CRC-32 table for polynomial 0xEDB88320. For each entry, its index is
// shifted right eight times, and the polynomial is XORed in whenever the low bit was set.
std::array<uint32_t, 256> PublishedTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

// The published table with two entries replaced. CombinedImageCrc uses it unless the caller asks
// for the standard table.
std::array<uint32_t, 256> ImageTable() {
  std::array<uint32_t, 256> table = PublishedTable();
  table[111] = 0xDD0D7CD9;
  table[245] = 0xCDD706B3;
  return table;
}

// Writes `value` little-endian over four bytes at `at`. The caller must already have sized `bytes`
// to cover them.
void PutU32(Blob& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Places `section` at its offset or at the end of what is there, growing the image; returns its offset.
uint32_t Place(Blob& bytes, const SimImageSection& section, bool standardTable) {
  const uint32_t offset = section.offset.value_or(static_cast<uint32_t>(bytes.size()));
  // The image only ever grows, so a section placed inside the header or an earlier section
  // overwrites those bytes. For example, a 64-byte image with a 10-byte section at no offset
  // becomes 64 + 32 + 10 = 106 bytes.
  bytes.resize(std::max(bytes.size(), offset + kSectionHeaderSize + section.data.size()));
  PutU32(bytes, offset + 4, section.length.value_or(static_cast<uint32_t>(section.data.size())));
  PutU32(bytes, offset + 8, section.crc.value_or(CombinedImageCrc(section.data, standardTable)));
  std::copy(section.data.begin(), section.data.end(), bytes.begin() + offset + kSectionHeaderSize);
  return offset;
}

}  // namespace

uint32_t CombinedImageCrc(std::span<const uint8_t> data, bool standardTable) {
  static const std::array<uint32_t, 256> kImage = ImageTable();
  static const std::array<uint32_t, 256> kPublished = PublishedTable();
  if (data.empty()) return 0;
  const std::array<uint32_t, 256>& table = standardTable ? kPublished : kImage;
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : data) crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
  return ~crc;
}

Blob CombinedImageBytes(const SimCombinedImage& image) {
  Blob bytes(kHeaderSize);
  const Blob magic = {0x30, 0x32, 0x58, 0x46};
  std::copy(magic.begin(), magic.end(), bytes.begin());
  // Unless given, flags set bit 0 when an FPGA section is present and bit 1 when an FX20 section
  // is.
  const uint16_t flags = image.flags.value_or(static_cast<uint16_t>((image.fpga ? 1 : 0) | (image.fx20 ? 2 : 0)));
  bytes[6] = static_cast<uint8_t>(flags);
  bytes[7] = static_cast<uint8_t>(flags >> 8);
  PutU32(bytes, 8, image.headerWord);
  if (image.fpga) PutU32(bytes, 12, Place(bytes, *image.fpga, image.standardTable));
  if (image.fx20) PutU32(bytes, 20, Place(bytes, *image.fx20, image.standardTable));
  // Sections are placed first so that the header CRC over bytes 0-27 covers their offsets. The
  // name, written next, lies outside that CRC but inside the trailing one.
  PutU32(bytes, 28, CombinedImageCrc(std::span(bytes).first(28), image.standardTable));
  std::copy_n(image.name.begin(), std::min<std::size_t>(image.name.size(), 32), bytes.begin() + 32);
  bytes.resize(bytes.size() + 4);
  const std::size_t covered = bytes.size() - 4;
  PutU32(bytes, covered, CombinedImageCrc(std::span(bytes).first(covered), image.standardTable));
  // Changes are applied after every CRC is computed, so they can leave the stored CRCs not
  // matching. An index past the end throws std::out_of_range.
  for (const auto& [at, value] : image.changes) bytes.at(at) = value;
  return bytes;
}

}  // namespace winsim
