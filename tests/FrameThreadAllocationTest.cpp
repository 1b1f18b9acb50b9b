// An allocation that fails on the frame thread while it keeps its notice for after the callback's section: the line
// is dropped, and the thread goes on delivering. The program replaces the global allocation functions so that
// allocations of one size fail while armed, on every thread but the test's.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/StreamerFixture.h"

namespace {

std::atomic<std::size_t> failingSize{0};  // none while zero
std::atomic<int> failures{0};
std::thread::id testThread;

void* Allocate(std::size_t size) {
  if (size != 0 && size == failingSize.load() && std::this_thread::get_id() != testThread) {
    ++failures;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The replacements below are the allocation functions: each delete frees what its new took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

using FrameThreadAllocation = StreamerTest;

// The frame thread's debug notice of an NV12 frame, whose buffer is not width x height x 2.
constexpr const char* kNotice = "[SourceReaderCB::OnReadSample]";

TEST_F(FrameThreadAllocation, AKeptNoticeThatCannotBeStoredIsDropped) {
  ZkSetLogLevel(ZK_LOG_LEVEL_DEBUG);
  FramesOnDemand();
  Attach({Type(MFVideoFormat_NV12, 4, 2, 30, 1)});
  const Camera camera = Open();
  ASSERT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_NV12)), 0);
  ASSERT_EQ(Start(camera), 0);
  ASSERT_EQ(Grab(camera).result, 0);
  std::size_t noticeLength = 0;
  for (const LogLine& line : log.Lines()) {
    const std::size_t at = line.text.find(kNotice);
    if (at != std::string::npos) noticeLength = line.text.size() - at;  // the kept text, without date and line end
  }
  ASSERT_NE(noticeLength, 0u);
  testThread = std::this_thread::get_id();
  failingSize = noticeLength + 1;  // the kept copy and its terminator
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Grab(camera).result, 0);
  failingSize = 0;
  EXPECT_GT(failures.load(), 0);
  EXPECT_EQ(Grab(camera).result, 0);
  EXPECT_EQ(ZkStopStreaming(camera), 0);
}

}  // namespace
