// The frame exports from the application's threads: results, buffer sizes and the symbols' lookup by name.
#include <dlfcn.h>

#include <climits>
#include <thread>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

// 64 * 32 * 2 = 4096 bytes.
constexpr int kFrameBytes = 64 * 32 * 2;  // YUY2 at 64x32

// Each test starts with "Frame Cam" at index 0 streaming format 0, its id held in id_.
class FrameExports : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    winsim::World::Get().Attach(SmallCamera("cam", L"Frame Cam", testsupport::kTestPid));
    id_ = Streaming();
  }
  int id_ = 0;
};

TEST_F(FrameExports, CapturesIntoANewBufferOrRefuses) {
  struct Case {
    const char* what;
    int handleId;  // 0: the streaming camera's
    int width, height, timeoutMs;
    int result;  // a frame's size, or the refusal
  };
  // A larger buffer still reports the frame's own size, and a 16x16 buffer too small for 4096
  // bytes answers -1; 65536 + 5000 keeps 5000 in its low 16 bits.
  const Case cases[] = {
      {"a frame", 0, 64, 32, kWaitMs, kFrameBytes},
      {"a larger buffer", 0, 640, 480, kWaitMs, kFrameBytes},
      {"an id never registered", 99, 64, 32, kWaitMs, -3},
      {"a negative id", -1, 64, 32, kWaitMs, -3},
      {"a capacity that wraps in 32 bits", 0, 65536, 32768, kWaitMs, -3},
      {"a capacity above the int range", 0, 30000, 30000, kWaitMs, -3},
      {"a negative width", 0, -64, 32, kWaitMs, -3},
      {"both negative", 0, -64, -32, kWaitMs, -3},
      {"a zero height", 0, 64, 0, kWaitMs, -3},
      {"a frame longer than the buffer", 0, 16, 16, kWaitMs, -1},
      {"the time-out's low 16 bits", 0, 64, 32, 65536 + kWaitMs, kFrameBytes},
  };
  for (const Case& c : cases) {
    // Preset so a call that leaves the result unwritten fails the check.
    int result = 12345;
    uint8_t* buffer =
        getImageFromCamera(c.handleId == 0 ? id_ : c.handleId, &result, c.timeoutMs, c.result, c.width, c.height);
    EXPECT_EQ(result, c.result) << c.what;
    // A buffer comes back exactly when the result is positive.
    EXPECT_EQ(buffer != nullptr, c.result > 0) << c.what;
    freeImageBuffer(buffer);
  }
}

// A stream that stalls after its first frame: a time-out whose low 16 bits are 0 does not wait for it.
TEST_F(FrameExports, PollsWithATimeOutWhoseLow16BitsAreZero) {
  winsim::SimCamera stalled = SmallCamera("stalled", L"Stalled Cam", testsupport::kTestPid);
  stalled.streamFaults = std::make_shared<winsim::FaultPlan<winsim::StreamCall>>(testsupport::StreamFaults{
      testsupport::StreamFault(winsim::StreamCall::Kind::kFrame, 1, winsim::Fault::Timeout())});
  winsim::World::Get().Attach(stalled);
  // Index 1, because the fixture's camera took index 0.
  const int id = Streaming(1);
  const auto start = std::chrono::steady_clock::now();
  // All three have low 16 bits of zero: 65536 is 0x10000 and -65536 is 0xFFFF0000 in 32 bits.
  for (int timeoutMs : {0, 65536, -65536}) {
    int result = 0;
    EXPECT_EQ(getImageFromCamera(id, &result, timeoutMs, 0, 64, 32), nullptr) << timeoutMs;
    EXPECT_EQ(result, -1) << timeoutMs;
  }
  // A 30 s bound catches a wait of 65536 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "none waited 65 s";
  EXPECT_REPLY(Call("stopStreaming", dart::Int(id)), Success(dart::Int(0)));
}

TEST_F(FrameExports, ToleratesANullResultPointer) {
  // A null result pointer is accepted; only the returned pointer tells success.
  uint8_t* frame = getImageFromCamera(id_, nullptr, kWaitMs, 0, 64, 32);
  EXPECT_NE(frame, nullptr);
  freeImageBuffer(frame);
  EXPECT_EQ(getImageFromCamera(99, nullptr, kWaitMs, 0, 64, 32), nullptr);
  EXPECT_EQ(getImageFromCamera(id_, nullptr, kWaitMs, 0, 16, 16), nullptr);
}

// Negative sizes give null; size 0 gives a distinct non-null pointer each time; 4096 bytes are
// writable up to the last; freeing null is allowed.
TEST(ImageBuffers, AllocateAndFree) {
  EXPECT_EQ(allocateImageBuffer(-1), nullptr);
  EXPECT_EQ(allocateImageBuffer(INT_MIN), nullptr);
  uint8_t* empty = allocateImageBuffer(0);
  uint8_t* other = allocateImageBuffer(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_NE(empty, other);
  uint8_t* block = allocateImageBuffer(4096);
  ASSERT_NE(block, nullptr);
  block[4095] = 1;
  freeImageBuffer(empty);
  freeImageBuffer(other);
  freeImageBuffer(block);
  freeImageBuffer(nullptr);
}

// The application finds the exports by name, as its foreign-function interface does.
TEST_F(FrameExports, AreFoundByName) {
  // RTLD_NOLOAD returns a handle only if the library is already loaded in this process.
  void* library = dlopen("libzelkorsdk_plugin.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* registration = dlsym(library, "ZelkorsdkPluginCApiRegisterWithRegistrar");
  auto* allocate = reinterpret_cast<uint8_t* (*)(int)>(dlsym(library, "allocateImageBuffer"));
  auto* release = reinterpret_cast<void (*)(uint8_t*)>(dlsym(library, "freeImageBuffer"));
  // dlsym finds these plain names only if they are exported without C++ name mangling.
  auto* capture = reinterpret_cast<uint8_t* (*)(int, int*, int, int, int, int)>(dlsym(library, "getImageFromCamera"));
  ASSERT_TRUE(registration && allocate && release && capture);
  release(allocate(16));
  int result = 0;
  uint8_t* frame = capture(id_, &result, kWaitMs, 0, 64, 32);
  EXPECT_EQ(result, kFrameBytes);
  release(frame);
  // Drops the reference the dlopen above added.
  dlclose(library);
}

}  // namespace
}  // namespace channeltest
