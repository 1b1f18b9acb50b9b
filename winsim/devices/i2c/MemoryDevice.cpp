// A module device of plain byte registers.
#include "MemoryDevice.h"

#include <stdexcept>

namespace winsim {

namespace {

// Without a size in the description, a 1-byte width gets 256 registers and any other width 65536.
// The base constructor then rejects widths other than 1 or 2.
uint32_t SizeOf(const SimI2cDevice& description) {
  if (description.size) return *description.size;
  return description.registerWidth == 1 ? 0x100 : 0x10000;
}

}  // namespace

MemoryDevice::MemoryDevice(const SimI2cDevice& description)
    : RegisterMapDevice(description.registerWidth, SizeOf(description), End::kWrap) {
  const uint32_t size = SizeOf(description);
  if (description.pageSize) {
    const uint32_t page = *description.pageSize;
    // `page & (page - 1)` clears the lowest set bit, so it is zero only for a power of two. For
    // example, 64 passes, while 48 leaves 32 and is refused.
    if (page == 0 || (page & (page - 1)) != 0 || size % page != 0) {
      throw std::invalid_argument("a write page is a power of two that divides the size");
    }
    SetWritePage(page);
  }
  for (const SimI2cDevice::Bytes& part : description.contents) {
    // Two comparisons keep `part.at + size` from overflowing. For example, 1 byte at 0x100 in a
    // 0x100 map fails the second test (1 > 0).
    if (part.at > size || part.bytes.size() > size - part.at) {
      throw std::invalid_argument("contents past the last register");
    }
    for (std::size_t i = 0; i < part.bytes.size(); ++i) Poke(part.at + static_cast<uint32_t>(i), part.bytes[i]);
  }
}

}  // namespace winsim
