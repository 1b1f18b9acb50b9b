// The bytes a corrupting fault changes.
#include <winsim/Fault.h>

namespace winsim {

void Fault::CorruptBytes(std::span<uint8_t> wire) const {
  for (const ByteFlip& flip : flips)
    if (flip.offset < wire.size()) wire[flip.offset] ^= flip.mask;
}

}  // namespace winsim
