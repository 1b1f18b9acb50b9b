// The FX20 combined image: an FPGA bitstream and the FX20 firmware in one file, with CRCs over header, sections
// and file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZkFX20Internal {

// The largest combined image. The FPGA transfer numbers its 2048-byte blocks with 16 bits, so no bitstream above
// 128 MiB can be written; the FX20 firmware runs from the bridge's RAM, a few MiB at most; 8 MiB more holds it and
// the heads.
inline constexpr uint64_t kMaxCombinedImageSize = (128ull + 8) << 20;
// The largest FPGA bitstream: 65536 blocks of 2048 bytes, all that the transfer's 16-bit block number reaches.
inline constexpr uint64_t kMaxFpgaSize = 65536ull * 2048;

// One part of the image as its section states it.
struct ImagePart {
  std::vector<uint8_t> data;
  uint32_t length = 0;  // the section's length field
  uint32_t crc = 0;     // the section's CRC field
  bool present = false;
};

// A loaded image; a plain value, the caller serialises. Logs nothing and touches no device.
class CombinedImage {
 public:
  // An ImageError: 0, 11 (cannot open or read), 13 (malformed), 14 (a CRC differs). A failure keeps what earlier
  // steps stored.
  int load(const std::string& path);
  // False when a present part is too small to program (FPGA under 16 bytes, FX20 under 512), or the FPGA part is
  // above kMaxFpgaSize.
  bool validate() const;
  // 0, 1 (cannot open) or 2 (cannot read, or above kMaxCombinedImageSize), setting lastError on failure.
  int ReadFileToVector(const std::string& path, std::vector<uint8_t>& out);

  std::string name = "FX3G2";
  uint32_t headerWord = 0;
  ImagePart fpga;
  ImagePart fx20;
  std::string lastError;

 private:
  int LoadPart(const std::vector<uint8_t>& file, uint32_t offset, const char* partName, ImagePart& part);
};

}  // namespace ZkFX20Internal
