// The texts of the FX20 image layer's result codes.
#include "ImageError.h"

#include <array>

namespace ZkFX20Internal {

// The texts sit at the index of their `ImageError` value, 0 to 15. A new code needs its text at
// the same position, and the array size must grow with it.
std::string ImageErrorText(int code) {
  static constexpr std::array<const char*, 16> kTexts = {
      "Success",
      "FPGA file not found",
      "FPGA file read error",
      "FPGA file exceeds maximum size",
      "FPGA file format invalid",
      "FX20 file not found",
      "FX20 file read error",
      "FX20 file exceeds maximum size",
      "FX20 file format invalid",
      "FX20 HEX file parse error",
      "Output file write error",
      "Image file not found",
      "Image file read error",
      "Image file format invalid",
      "Image CRC mismatch",
      "Memory allocation error",
  };
  // Negative codes, and codes of 16 or more, give "Unknown error". The cast is only reached once
  // the code is known to be non-negative.
  return code >= 0 && static_cast<std::size_t>(code) < kTexts.size() ? kTexts[code] : "Unknown error";
}

}  // namespace ZkFX20Internal
