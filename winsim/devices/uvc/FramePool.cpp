// The frames one reader hands out in one format, on reused pre-rendered buffers.
#include "FramePool.h"

#include <utility>

namespace winsim {

namespace {

// Enough for a reader's frames in flight; a consumer holding more makes the pool render new pictures.
constexpr std::size_t kKeptFree = 4;

}  // namespace

FramePool::FramePool(std::shared_ptr<const FrameSource> source) : source_(std::move(source)) {
  free_.reserve(kKeptFree);
}

VideoFrame FramePool::Frame(uint64_t counter) {
  std::unique_ptr<uint8_t[]> bytes = Take();
  source_->Stamp(bytes.get(), counter);
  auto giveBack = [pool = shared_from_this()](uint8_t* returned) { pool->GiveBack(returned); };
  std::shared_ptr<uint8_t[]> shared(bytes.release(), std::move(giveBack));  // gives the bytes back if it throws
  return {std::move(shared), source_->Length(), source_->MaxLength()};
}

std::unique_ptr<uint8_t[]> FramePool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<uint8_t[]> bytes = std::move(free_.back());
      free_.pop_back();
      return bytes;
    }
  }
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(source_->MaxLength());
  source_->Render(bytes.get());
  return bytes;
}

void FramePool::GiveBack(uint8_t* bytes) noexcept {
  std::unique_ptr<uint8_t[]> owned(bytes);  // freed after the lock when the pool keeps enough
  std::lock_guard lock(mutex_);
  if (free_.size() < kKeptFree) free_.push_back(std::move(owned));
}

}  // namespace winsim
