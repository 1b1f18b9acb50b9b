// The result codes of the FX20 image layer and their texts.
#pragma once

#include <string>

namespace ZkFX20Internal {

enum ImageError : int {
  kImageSuccess = 0,
  kFpgaFileNotFound = 1,
  kFpgaFileReadError = 2,
  kFpgaFileTooLarge = 3,
  kFpgaFileInvalid = 4,
  kFx20FileNotFound = 5,
  kFx20FileReadError = 6,
  kFx20FileTooLarge = 7,
  kFx20FileInvalid = 8,
  kFx20HexParseError = 9,
  kOutputWriteError = 10,
  kImageFileNotFound = 11,
  kImageFileReadError = 12,
  kImageFormatInvalid = 13,
  kImageCrcMismatch = 14,
  kMemoryAllocationError = 15,
};

// "Unknown error" for a code outside the table.
std::string ImageErrorText(int code);

}  // namespace ZkFX20Internal
