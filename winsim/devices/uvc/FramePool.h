// The frames one reader hands out in one format, on reused pre-rendered buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameSource.h"
#include "VideoFrame.h"

namespace winsim {

// Hands out frames of one source without copying a whole picture per frame: a frame's bytes go back to the pool
// when its last holder lets them go (a buffer with its sample), and a frame on returned bytes gets only its counter
// written. A consumer that writes into a frame's bytes changes the later frames on them. Thread-safe.
class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  explicit FramePool(std::shared_ptr<const FrameSource> source);

  // Frame `counter`, as FrameSource::Frame gives it.
  VideoFrame Frame(uint64_t counter);

 private:
  // Returned bytes when there are some, else a newly rendered picture.
  std::unique_ptr<uint8_t[]> Take();
  void GiveBack(uint8_t* bytes) noexcept;

  const std::shared_ptr<const FrameSource> source_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> free_;  // rendered pictures with some counter; capacity reserved
};

}  // namespace winsim
