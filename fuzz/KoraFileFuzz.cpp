// Fuzz target: the microcontroller modules' firmware file loader over a file holding the input; its image type must
// be the one the file's layout gives, read only from bytes inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "firmware/ZkKORAFirmwareUpgrade.h"
#include "zelkorsdk.h"

namespace {

uint64_t Word(const uint8_t* bytes) {
  return uint64_t{bytes[0]} | uint64_t{bytes[1]} << 8 | uint64_t{bytes[2]} << 16 | uint64_t{bytes[3]} << 24;
}

// The image type by the layout: the 20-byte head, the two parts, then the product section's address.
int LayoutType(const uint8_t* data, size_t size) {
  if (size < 20) return 3;
  const uint64_t product = 20 + Word(data + 8) + Word(data + 16);
  const uint64_t address = size >= product + 8 ? Word(data + product) : 0;
  if (address == 0 || address == 0x1FC00) return 0;
  return address == 0x3FC00 ? 1 : 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static FuzzInputFile input("zk-kora-fuzz");
  ZkKORAFirmwareUpgrade upgrade(nullptr, 0x48);  // the loader never reaches the camera
  if (upgrade.GetBootdataMCUType(input.Write(data, size)) != LayoutType(data, size)) std::abort();
  return 0;
}
