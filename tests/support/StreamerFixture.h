// Fixture of the streamer tests: a world of simulated cameras, cameras opened on them through the exports, the log.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <testsupport/SimWorld.h>
#include <winsim/Clock.h>
#include <winsim/World.h>

#include "core/ConfigMap.h"
#include "platform/windows/PlatformCameraListWin.h"
#include "platform/windows/UVCCameraStreamerWin.h"
#include "support/LogCapture.h"

using testsupport::Type;
inline constexpr uint16_t kLongWaitMs = 5000;  // only guards against a hang
inline constexpr int kGrabCapacity = 4096;     // holds every frame these tests read

inline ZkFormat Format(uint8_t index, uint16_t width, uint16_t height, ZK_IMAGE_FORMAT format) {
  return {index, width, height, 30, format};
}

struct Frame {
  int result;
  int size;
  std::vector<uint8_t> bytes;  // the first `size` bytes of the buffer

  // The frame counter the simulated camera stamps in: 8 little-endian bytes at `offset`.
  uint64_t Counter(std::size_t offset = 0) const {
    uint64_t counter = 0;
    if (bytes.size() >= offset + sizeof counter) std::memcpy(&counter, bytes.data() + offset, sizeof counter);
    return counter;
  }
};

using Camera = std::shared_ptr<ZkCamera>;

// Frames come on the world's real clock, 33 ms apart at 30 fps, as a live camera's: a read that comes late, as on a
// busy machine, finds the frames before the last three dropped. Tests that count frames take them on demand.
class StreamerTest : public testing::Test {
 protected:
  void SetUp() override {
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
    winsim::World::Get().Clear();
  }
  void TearDown() override {
    winsim::World::Get().Clear();
    winsim::SetSleepScale(sleepScale);
  }

  // Frames ready whenever a read asks: the scaled frame clock at a sleep scale of zero gives streams started from
  // now on a zero interval, so that the n-th frame a stream gives is frame n however late the reads come.
  void FramesOnDemand() {
    winsim::SetSleepScale(0);
    winsim::World::Get().SetFrameClock(winsim::FrameClock::kScaled);
  }

  // ZkStartStreaming, called again while it gives up waiting for the first frame (E_PENDING): its real-time wait
  // may pass on a busy machine before the reader's thread runs, and each call waits on for the same read.
  static int Start(const Camera& camera) {
    int result = ZkStartStreaming(camera);
    for (int call = 1; call < kStartCalls && result == E_PENDING; ++call) result = ZkStartStreaming(camera);
    return result;
  }

  static void Attach(std::vector<winsim::SimMediaType> types, testsupport::StreamFaults faults = {},
                     const std::string& id = "cam") {
    testsupport::AttachCamera(std::move(types), std::move(faults), id);
  }

  // The world's camera at `index`, opened.
  static Camera Open(int index = 0) {
    Camera camera = ZkInitialCameraDevice(index);
    EXPECT_NE(camera, nullptr);
    EXPECT_EQ(ZkOpen(camera), 0);
    return camera;
  }

  // A streamer of the world's first camera, through its own device list, for what only the class shows.
  static std::unique_ptr<UVCCameraStreamerWin> OpenStreamer() {
    PlatformCameraListWin devices{ConfigMap()};
    std::vector<ZkDeviceInfo> list;
    devices.GetCameraDeviceList(list);
    EXPECT_FALSE(list.empty());
    const ComHeld<IMFActivate> device(devices.GetDevice(0));
    return std::make_unique<UVCCameraStreamerWin>(list.at(0), device.get());
  }

  // One ZkGetImage into a fresh buffer of `capacity` bytes, announced through *size.
  static Frame Grab(const Camera& camera, uint16_t timeoutMs = kLongWaitMs, int capacity = kGrabCapacity) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(capacity), 0xAA);
    int size = capacity;
    const int result = ZkGetImage(camera, buffer.data(), &size, timeoutMs);
    buffer.resize(static_cast<std::size_t>(std::max(0, std::min(size, capacity))));
    return {result, size, buffer};
  }

  // A 4x2 YUY2 camera of `fps` frames a second, open, whose format is set.
  static Camera FormatSet(testsupport::StreamFaults faults = {}, uint32_t fps = 30) {
    Attach({Type(MFVideoFormat_YUY2, 4, 2, fps, 1)}, std::move(faults));
    Camera camera = Open();
    EXPECT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
    return camera;
  }

  // FormatSet, and its stream started.
  static Camera Started(testsupport::StreamFaults faults = {}, uint32_t fps = 30) {
    Camera camera = FormatSet(std::move(faults), fps);
    EXPECT_EQ(Start(camera), 0);
    return camera;
  }

  LogCapture log;

 private:
  static constexpr int kStartCalls = 4;  // only guards against a hang
  const double sleepScale = winsim::GetSleepScale();
};

// Table rows are named by their `name`, in test names and in messages.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

namespace {

template <class Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

}  // namespace
