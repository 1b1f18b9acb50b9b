// The FX20 combined image as bytes: a 64-byte header, an FPGA and an FX20 section, and the file's CRC at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <winsim/Blob.h>

namespace winsim {

// One section: a 32-byte section header (length at +4, CRC of the data at +8) and the data.
struct SimImageSection {
  Blob data;
  std::optional<uint32_t> offset;  // where the section starts; unset: right after what comes before it
  std::optional<uint32_t> length;  // the stated length; unset: the data's
  std::optional<uint32_t> crc;     // the stated CRC; unset: the data's
};

struct SimCombinedImage {
  uint32_t headerWord = 0;
  std::string name;               // from offset 32, cut at 32 bytes
  std::optional<uint16_t> flags;  // unset: bit 0 with an FPGA section, bit 1 with an FX20 section
  std::optional<SimImageSection> fpga;
  std::optional<SimImageSection> fx20;
  bool standardTable = false;  // every CRC with the published CRC-32 table instead of the image's own
  std::vector<std::pair<std::size_t, uint8_t>> changes;  // bytes set after the CRCs were computed
};

// The image's CRC-32: reflected, initial value 0xFFFFFFFF, final complement, over the published table with entries
// 111 and 245 of the image's own (or the published table itself); 0 for no data.
uint32_t CombinedImageCrc(std::span<const uint8_t> data, bool standardTable = false);

// Header (magic 30 32 58 46, flags at 6, header word at 8, FPGA offset at 12, FX20 offset at 20, header CRC at 28,
// name at 32), the sections (FPGA first), zeros in any gap, and the CRC of everything before the last 4 bytes.
Blob CombinedImageBytes(const SimCombinedImage& image);

}  // namespace winsim
