// The firmware object of the microcontroller modules: the lens calibration kept in the module's registers.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "KoraRegisters.h"
#include "ZkKORAFirmwareUpgrade.h"
#include "core/Logger.h"
#include "families/ZkZelkorCamera.h"

namespace {

constexpr char kFunction[] = "ZkKORAFirmwareUpgrade::GetIntrinsics";
// The sum of the five block lengths (4 + 8 + 8 + 12 + 8 = 40), so the blocks fill the buffer
// exactly.
constexpr std::size_t kBlockSize = 40;

// The calibration's five blocks as the module reads them: resolution, focal length, principal point, radial and
// tangential coefficients.
struct Block {
  uint16_t reg;
  uint16_t length;
  const char* failure;
};
// Each block starts where the one before it ends (0x4800 + 4 = 0x4804, and so on). The parser
// below reads the buffer in this order, so reordering the blocks breaks decoding.
constexpr std::array<Block, 5> kBlocks = {{
    {0x4800, 4, "Failed to read resolution information."},
    {0x4804, 8, "Failed to read focal length information."},
    {0x480C, 8, "Failed to read principal point information."},
    {0x4814, 12, "Failed to read radial dist coef information."},
    {0x4820, 8, "Failed to read tangential dist coef information."},
}};

uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

float BigEndianFloat(const uint8_t* bytes) {
  // The first byte is widened before the shift by 24, so a top byte of 0x80 or more does not
  // overflow a signed int.
  const auto bits = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  return std::bit_cast<float>(bits);
}

bool CalibrationValid(const ZkIntrinsics& in) {
  return in.width != 0 && in.height != 0 && std::isfinite(in.fx) && std::isfinite(in.fy) && std::isfinite(in.cx) &&
         std::isfinite(in.cy) && in.fx > 0 && in.fy > 0;
}

bool CoefficientsValid(const ZkIntrinsics& in) {
  return std::isfinite(in.k1) && std::isfinite(in.k2) && std::isfinite(in.k3) && std::isfinite(in.p1) &&
         std::isfinite(in.p2);
}

}  // namespace

int ZkKORAFirmwareUpgrade::GetIntrinsics(ZkIntrinsics& intrinsics) {
  std::array<uint8_t, kBlockSize> bytes = {};
  uint8_t* next = bytes.data();
  for (const Block& block : kBlocks) {
    // A failed block returns before any field is written, so `intrinsics` is left untouched.
    if (camera->GenericI2CRead(mcuI2CAddress, KORA::kRegisterWidth, block.reg, block.length, next) < 0) {
      LogErrorAt(kFunction, "{}", block.failure);
      return -1;
    }
    next += block.length;
  }
  // The nine floats fill bytes 4-39, four bytes each. The field list skips `marker`, which sits
  // between cy and k1 in the record.
  const uint8_t* floats = bytes.data() + 4;
  intrinsics.width = BigEndian16(bytes.data());
  intrinsics.height = BigEndian16(bytes.data() + 2);
  for (float* field : {&intrinsics.fx, &intrinsics.fy, &intrinsics.cx, &intrinsics.cy, &intrinsics.k1, &intrinsics.k2,
                       &intrinsics.k3, &intrinsics.p1, &intrinsics.p2}) {
    *field = BigEndianFloat(floats);
    floats += 4;
  }
  // This is set before the checks, so a record rejected below still holds what was read, with
  // `marker` at 1.
  intrinsics.marker = 1;
  if (!CalibrationValid(intrinsics)) {
    LogErrorAt(kFunction, "Invalid intrinsics calibration data.");
    return -1;
  }
  if (!CoefficientsValid(intrinsics)) {
    LogErrorAt(kFunction, "Invalid intrinsics distortion coefficients.");
    return -1;
  }
  return 0;
}
