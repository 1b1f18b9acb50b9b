// The frames of a simulated camera: a test picture rendered once per format, stamped with a frame counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <guiddef.h>

#include "ComRef.h"
#include "MediaBuffer.h"

namespace winsim {

// Eight vertical colour bars (white, yellow, cyan, green, magenta, red, blue, black) in one subtype and size:
// YUY2 and UYVY at two bytes a pixel, NV12 at one and a half, MJPG as a JPEG file, any other subtype as YUY2.
// The counter is 8 little-endian bytes: at the start of raw frames, in a comment segment right after the start
// marker of JPEG frames (bytes 6 to 13). Immutable, so thread-safe.
class FrameSource {
 public:
  // The process's source of one format, rendered on first use.
  static std::shared_ptr<const FrameSource> For(const GUID& subtype, uint32_t width, uint32_t height);

  FrameSource(const GUID& subtype, uint32_t width, uint32_t height);

  // A new buffer holding frame `counter`; its maximum length exceeds a JPEG frame's length.
  ComRef<MediaBuffer> Frame(uint64_t counter) const;

 private:
  std::vector<uint8_t> picture_;  // the frame with a zero counter
  std::size_t counterOffset_ = 0;
  std::size_t maxLength_ = 0;
};

}  // namespace winsim
