// Fuzz target: the FX20 combined-image loader over a file holding the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "firmware/CombinedImage.h"
#include "firmware/ImageError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzInputFile input("zk-combined-image-fuzz.img");
  ZkFX20Internal::CombinedImage image;
  const int result = image.load(input.Write(data, size));
  // A loaded part holds exactly the bytes its section states, and only a success leaves no error text.
  for (const ZkFX20Internal::ImagePart* part : {&image.fpga, &image.fx20}) {
    if (part->present && part->data.size() != part->length) std::abort();
  }
  if ((result == ZkFX20Internal::kImageSuccess) != image.lastError.empty()) std::abort();
  image.validate();
  return 0;
}
