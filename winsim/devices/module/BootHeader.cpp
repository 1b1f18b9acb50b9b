// The boot-data header's two layouts, written field by field.
#include <winsim/BootHeader.h>

#include <algorithm>
#include <numeric>

namespace winsim {

namespace {

// Total sizes of the two layouts. Put, Text and Copy do no bounds checks, so every field written
// below has to end inside these sizes.
constexpr std::size_t kV2Size = 144;
constexpr std::size_t kV3Size = 125;
// Width of the product-name and head-info fields. Text stops at this many characters and writes no
// terminator, so a shorter string keeps the zero fill after it.
constexpr std::size_t kTextSize = 64;

// Writes little-endian numbers and fixed fields at offsets of a zero-filled header.
class Layout {
 public:
  explicit Layout(std::size_t size) : bytes_(size) {}

  template <class Number>
  void Put(std::size_t offset, Number value) {
    // Little-endian: byte i receives bits 8i to 8i+7. For example, a uint16_t 0x1234 at offset 1
    // puts 0x34 at 1 and 0x12 at 2. The width is the field type's own size.
    for (std::size_t i = 0; i < sizeof(Number); ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void Text(std::size_t offset, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), kTextSize), bytes_.begin() + offset);
  }
  template <class Range>
  void Copy(std::size_t offset, const Range& range) {
    std::copy(range.begin(), range.end(), bytes_.begin() + offset);
  }
  // The sum of bytes [0, end) modulo 65535.
  uint16_t Sum(std::size_t end) const {
    // The bytes are summed as unsigned int from offset 0 and reduced modulo 65535, not 65536, so a
    // total of exactly 65535 gives 0.
    return static_cast<uint16_t>(std::accumulate(bytes_.begin(), bytes_.begin() + end, 0u) % 65535u);
  }
  // Rvalue-qualified, so it moves the buffer out. The layout has to be spent with std::move, as
  // both builders do, and is empty afterwards.
  Blob Bytes() && { return std::move(bytes_); }

 private:
  Blob bytes_;
};

Blob Version2(const SimBootHeader& header) {
  Layout layout(kV2Size);
  layout.Put<uint8_t>(0, header.version);
  layout.Put(1, header.contentOffset);
  layout.Text(3, header.productName);
  layout.Put(67, header.productVersion);
  layout.Text(68, header.headInfo);
  layout.Put(132, header.lensVersion);
  layout.Put(133, header.contentVersion);
  layout.Put(134, header.contentChecksum);
  layout.Put(138, header.contentLen);
  layout.Put(142, header.pllBootdataLen);
  return std::move(layout).Bytes();
}

Blob Version3(const SimBootHeader& header) {
  Layout layout(kV3Size);
  layout.Put<uint8_t>(0, header.version);
  layout.Put(1, header.contentOffset);
  layout.Put(3, header.sensorType);
  for (std::size_t i = 0; i < header.sensorFuseId.size(); ++i) {
    // The fuse-ID words go in high byte first, unlike every Put field. For example, 0xABCD at i =
    // 0 puts 0xAB at 5 and 0xCD at 6.
    layout.Put<uint8_t>(5 + 2 * i, static_cast<uint8_t>(header.sensorFuseId[i] >> 8));
    layout.Put<uint8_t>(6 + 2 * i, static_cast<uint8_t>(header.sensorFuseId[i]));
  }
  layout.Text(21, header.productName);
  layout.Copy(85, header.lensId);
  layout.Copy(103, header.hbFwVersion);
  layout.Put(105, header.vendorFwVersion);
  layout.Put(107, header.customNumber);
  layout.Copy(109, header.recordTime);
  layout.Put(115, header.mipiDatarate);
  layout.Put(117, header.contentLen);
  // Version 3 keeps only the low 16 bits of the content checksum, while version 2 writes the field
  // at its full width at 134.
  layout.Put(121, static_cast<uint16_t>(header.contentChecksum));
  // The fix checksum covers bytes 0 to 100 only. The fields already written at 103 and above fall
  // outside that range.
  layout.Put(101, header.fixChecksum.value_or(layout.Sum(101)));
  // The closing checksum covers bytes 0 to 122, including the fix checksum just written, so it has
  // to be computed last. It fills the final two bytes of the 125.
  layout.Put(123, layout.Sum(123));
  return std::move(layout).Bytes();
}

}  // namespace

// Every version other than 2 gets the version-3 layout.
Blob BootHeaderBytes(const SimBootHeader& header) { return header.version == 2 ? Version2(header) : Version3(header); }

}  // namespace winsim
