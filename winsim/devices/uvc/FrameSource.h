// The frames of a simulated camera: a test picture rendered once per format, stamped with a frame counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <guiddef.h>

#include "VideoFrame.h"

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

  // Frame `counter` in bytes of its own; their maximum length exceeds a JPEG frame's length.
  VideoFrame Frame(uint64_t counter) const;

  // The length of a frame, and the maximum length of the buffers that carry one.
  std::size_t Length() const { return picture_.size(); }
  std::size_t MaxLength() const { return maxLength_; }
  // Writes the frame with a zero counter to `frame`, which holds Length() bytes at least.
  void Render(uint8_t* frame) const;
  // Writes `counter` over the counter of a rendered `frame`.
  void Stamp(uint8_t* frame, uint64_t counter) const;

 private:
  std::vector<uint8_t> picture_;  // the frame with a zero counter
  std::size_t counterOffset_ = 0;
  std::size_t maxLength_ = 0;
};

}  // namespace winsim
