// The frames one reader hands out in one format, on reused pre-rendered buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ComRef.h"
#include "FrameSource.h"
#include "MediaBuffer.h"

namespace winsim {

// Hands out frames of one source without copying a whole picture per frame: the bytes of a buffer go back to the
// pool when the buffer is released (with its sample), and a frame on returned bytes gets only its counter written.
// A consumer that writes into a frame's bytes changes the later frames on them. Thread-safe.
class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  explicit FramePool(std::shared_ptr<const FrameSource> source);

  // A new buffer holding frame `counter`, as FrameSource::Frame gives it.
  ComRef<MediaBuffer> Frame(uint64_t counter);

 private:
  // Returned bytes when there are some, else a newly rendered picture.
  std::unique_ptr<BYTE[]> Take();
  void GiveBack(BYTE* bytes) noexcept;

  const std::shared_ptr<const FrameSource> source_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<BYTE[]>> free_;  // rendered pictures with some counter; capacity reserved
};

}  // namespace winsim
