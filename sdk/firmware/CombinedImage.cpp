// Loading and checking an FX20 combined image.
#include "CombinedImage.h"

#include <algorithm>
#include <fstream>
#include <new>

#include "Crc32.h"
#include "ImageError.h"
#include "core/RegularFile.h"

namespace ZkFX20Internal {

namespace {

constexpr uint32_t kMagic = 0x46583230;  // the bytes "02XF"
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kTrailerSize = 4;
constexpr std::size_t kHeaderCrcAt = 28;
constexpr std::size_t kSectionHeaderSize = 32;
constexpr std::size_t kNameAt = 32;
constexpr std::size_t kNameMax = 32;
constexpr uint16_t kFpgaFlag = 0x0001;
constexpr uint16_t kFx20Flag = 0x0002;

// Little-endian: bytes 01 02 03 04 give 0x04030201; callers must keep `at + 3` inside the vector.
uint32_t U32(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

// Returns 1 when the path is not a regular file or cannot be opened and 2 when the read fails or
// exceeds kMaxCombinedImageSize; load maps both to kImageFileNotFound.
int CombinedImage::ReadFileToVector(const std::string& path, std::vector<uint8_t>& out) {
  if (!IsRegularFile(path) || !std::ifstream(path, std::ios::binary)) {
    lastError = "Failed to open file: " + path;
    return 1;
  }
  if (!ReadRegularFile(path, out, kMaxCombinedImageSize)) {
    lastError = "Failed to read file: " + path;
    return 2;
  }
  return 0;
}

int CombinedImage::load(const std::string& path) {
  std::vector<uint8_t> file;
  if (ReadFileToVector(path, file) != 0) return kImageFileNotFound;
  // 68 bytes at least, so the 64-byte header fields read below and the 4-byte trailer all exist.
  if (file.size() < kHeaderSize + kTrailerSize) {
    lastError = "Image file too small";
    return kImageFormatInvalid;
  }
  if (U32(file, 0) != kMagic) {
    lastError = "Invalid image magic number";
    return kImageFormatInvalid;
  }
  // The header CRC covers bytes 0 to 27 and is stored at byte 28.
  if (Crc32(file.data(), kHeaderCrcAt) != U32(file, kHeaderCrcAt)) {
    lastError = "Header CRC mismatch";
    return kImageCrcMismatch;
  }
  // The image CRC covers everything but the last four bytes, which store it: a 100-byte file
  // checks bytes 0 to 95 against bytes 96 to 99.
  const std::size_t covered = file.size() - kTrailerSize;
  if (Crc32(file.data(), covered) != U32(file, covered)) {
    lastError = "Image CRC mismatch";
    return kImageCrcMismatch;
  }
  // The flags at byte 6 pick the parts, whose section offsets sit at 12 (FPGA) and 20 (FX20); a
  // part whose flag is clear keeps whatever state it had.
  const uint16_t flags = U16(file, 6);
  if ((flags & kFpgaFlag) != 0) {
    if (const int result = LoadPart(file, U32(file, 12), "FPGA", fpga); result != kImageSuccess) return result;
  }
  if ((flags & kFx20Flag) != 0) {
    if (const int result = LoadPart(file, U32(file, 20), "FX20", fx20); result != kImageSuccess) return result;
  }
  // headerWord and name are set only after every flagged part has loaded.
  headerWord = U32(file, 8);
  const auto nameBegin = file.begin() + kNameAt;
  // The name is up to 32 bytes from offset 32, cut at the first zero byte.
  name.assign(nameBegin, std::find(nameBegin, nameBegin + kNameMax, 0));
  return kImageSuccess;
}

// The section's header and data must lie inside the file before anything is copied.
int CombinedImage::LoadPart(const std::vector<uint8_t>& file, uint32_t offset, const char* partName, ImagePart& part) {
  // The sums are 64-bit so an offset near 2^32 cannot wrap, and the length at offset + 4 is read
  // only once the first test puts the 32-byte section header inside the file; offset 100 with
  // length 50 needs at least 182 bytes.
  if (uint64_t{offset} + kSectionHeaderSize > file.size() ||
      uint64_t{offset} + kSectionHeaderSize + U32(file, offset + 4) > file.size()) {
    lastError = std::string(partName) + " section lies outside the image file";
    return kImageFormatInvalid;
  }
  part.length = U32(file, offset + 4);
  part.crc = U32(file, offset + 8);
  const auto data = file.begin() + static_cast<std::ptrdiff_t>(offset + kSectionHeaderSize);
  try {
    part.data.assign(data, data + part.length);
  } catch (const std::bad_alloc&) {  // refused as a file that cannot be read whole
    lastError = std::string(partName) + " section does not fit in memory";
    return kImageFileNotFound;
  }
  // `present` is set before the CRC check, so a part that fails it still holds its data.
  part.present = true;
  if (Crc32(part.data.data(), part.data.size()) != part.crc) {
    lastError = std::string(partName) + " data CRC mismatch";
    return kImageCrcMismatch;
  }
  return kImageSuccess;
}

bool CombinedImage::validate() const {
  // FPGA data must be 16 bytes to kMaxFpgaSize and FX20 data at least 512 bytes; an absent part
  // passes.
  return !(fpga.present && (fpga.data.size() < 16 || fpga.data.size() > kMaxFpgaSize)) &&
         !(fx20.present && fx20.data.size() < 512);
}

}  // namespace ZkFX20Internal
