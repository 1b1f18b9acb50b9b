// The pool of a reader's frames: reused bytes carry the same frames as fresh ones, and held frames stay as given.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>

#include "ComRef.h"
#include "FramePool.h"
#include "MediaBuffer.h"

namespace {

// Snapshot of a locked buffer: bytes up to the current length, the capacity, and where the storage
// lies.
struct Contents {
  std::vector<uint8_t> bytes;
  DWORD maxLength = 0;
  const BYTE* data = nullptr;
};

Contents ContentsOf(const winsim::ComRef<winsim::MediaBuffer>& buffer) {
  Contents contents;
  BYTE* data = nullptr;
  DWORD length = 0;
  EXPECT_EQ(buffer->Lock(&data, &contents.maxLength, &length), S_OK);
  contents.bytes.assign(data, data + length);
  // The pointer is kept past Unlock only to compare storage identity, never to read.
  contents.data = data;
  buffer->Unlock();
  return contents;
}

// The buffer a reader's sample carries `frame` in.
winsim::ComRef<winsim::MediaBuffer> BufferOf(winsim::VideoFrame frame) {
  return winsim::ComRef<winsim::MediaBuffer>::Adopt(new winsim::MediaBuffer(
      std::move(frame.bytes), static_cast<DWORD>(frame.maxLength), static_cast<DWORD>(frame.length)));
}

struct PoolRow {
  const char* name;
  const GUID* subtype;
  uint32_t width;
  uint32_t height;
};

void PrintTo(const PoolRow& row, std::ostream* out) { *out << row.name; }

class PooledFrame : public testing::TestWithParam<PoolRow> {
 protected:
  // The frame a fresh buffer carries.
  Contents Fresh(uint64_t counter) const { return ContentsOf(BufferOf(source->Frame(counter))); }

  // The pool draws on the same source that Fresh uses, so pooled and fresh frames can be compared
  // byte for byte.
  std::shared_ptr<const winsim::FrameSource> source =
      std::make_shared<const winsim::FrameSource>(*GetParam().subtype, GetParam().width, GetParam().height);
  std::shared_ptr<winsim::FramePool> pool = std::make_shared<winsim::FramePool>(source);
};

TEST_P(PooledFrame, OnReusedBytesIsTheFreshFrameWithoutTheFaultsOfTheLastOne) {
  const BYTE* firstData = nullptr;
  {
    const winsim::ComRef<winsim::MediaBuffer> first = BufferOf(pool->Frame(1));
    firstData = ContentsOf(first).data;
    // Leaves the buffer with zero length and failing locks; releasing it at the end of the scope
    // returns its bytes to the pool.
    first->SetCurrentLength(0);
    first->FailLocks(E_FAIL);
  }
  const Contents reused = ContentsOf(BufferOf(pool->Frame(0x0102030405060708ull)));
  const Contents fresh = Fresh(0x0102030405060708ull);
  // Same storage as the spoiled buffer, yet fresh bytes and capacity, so neither fault carries
  // over into reuse.
  EXPECT_EQ(reused.data, firstData);
  EXPECT_EQ(reused.bytes, fresh.bytes);
  EXPECT_EQ(reused.maxLength, fresh.maxLength);
}

TEST_P(PooledFrame, HeldFramesKeepTheirBytesWhileOthersAreHandedOut) {
  const winsim::ComRef<winsim::MediaBuffer> held = BufferOf(pool->Frame(1));
  // This buffer is released at once, so only its storage is free for frame 3; `held` must keep its
  // own.
  BufferOf(pool->Frame(2));
  const winsim::ComRef<winsim::MediaBuffer> third = BufferOf(pool->Frame(3));
  EXPECT_EQ(ContentsOf(held).bytes, Fresh(1).bytes);
  EXPECT_EQ(ContentsOf(third).bytes, Fresh(3).bytes);
  EXPECT_NE(ContentsOf(held).data, ContentsOf(third).data);
}

INSTANTIATE_TEST_SUITE_P(Formats, PooledFrame,
                         testing::Values(PoolRow{"YUY2", &MFVideoFormat_YUY2, 4, 2},
                                         PoolRow{"NV12", &MFVideoFormat_NV12, 4, 2},
                                         PoolRow{"MJPG", &MFVideoFormat_MJPG, 64, 48}));

}  // namespace
