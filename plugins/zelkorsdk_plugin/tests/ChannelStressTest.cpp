// Application threads fetch frames while the platform thread changes formats, starts, stops, closes and releases
// the cameras and opens run on their own threads; the sanitizers watch.
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

TEST_F(Channel, FetchesFramesWhileThePlatformThreadChangesTheCameras) {
  winsim::World::Get().Attach(SmallCamera("one", L"Stress One", testsupport::kTestPid));
  winsim::World::Get().Attach(SmallCamera("two", L"Stress Two", testsupport::kTestPid));
  std::array<std::atomic<int>, 2> ids{Streaming(0), Streaming(1)};  // replaced as handles are released
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::vector<std::thread> fetchers;
  for (int thread = 0; thread < 2; ++thread) {
    fetchers.emplace_back([&, thread] {
      for (int turn = 0; !done; ++turn) {
        int result = 0;
        uint8_t* frame = getImageFromCamera(ids[(thread + turn) % 2], &result, 20, 0, 64, 32);
        EXPECT_TRUE(frame != nullptr ? result > 0 : result <= 0) << result;
        frames += frame != nullptr;
        freeImageBuffer(frame);
      }
    });
  }
  for (int round = 0; round < 6; ++round) {
    for (std::atomic<int>& handle : ids) {
      const int id = handle;
      Call("setFormat", dart::List({dart::Int(id), dart::Int(round % 2)}));
      Call("startStreaming", dart::Int(id));
      Call("openCamera", dart::Int(id));  // its event is not awaited: it runs beside what follows
      Call("stopStreaming", dart::Int(id));
      Call("closeCamera", dart::Int(id));
      if (round % 3 == 2) {
        EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
        handle = Initialize(id % 2 == 0 ? 1 : 0);
      }
      Open(handle);
    }
  }
  // Every open has reported before the engine ends.
  const int opens = 2 + 6 * 2 * 2;
  for (int i = 0; i < 250 && static_cast<int>(app_.Events().size()) < opens; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(app_.Events().size(), static_cast<size_t>(opens));
  // A stream left running once the changes are over: the fetchers take frames from it however little time a busy
  // machine gave them during the changes.
  EXPECT_REPLY(Call("setFormat", dart::List({dart::Int(ids[0]), dart::Int(0)})), Success(dart::Int(0)));
  EXPECT_REPLY(Call("startStreaming", dart::Int(ids[0])), Success(dart::Int(0)));
  for (int i = 0; i < 500 && frames == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  for (std::thread& fetcher : fetchers) fetcher.join();
  EXPECT_GT(frames.load(), 0);
}

}  // namespace
}  // namespace channeltest
