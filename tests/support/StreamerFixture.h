// Fixture of the streamer tests: a world of simulated cameras, streamers opened on them, and the log.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <winsim/World.h>

#include "ConfigMap.h"
#include "PlatformCameraListWin.h"
#include "UVCCameraStreamerWin.h"
#include "support/LogCapture.h"

// Frame intervals follow Sleep's scale (1/100 in these tests): 0.1 fps gives 100 ms between frames.
inline constexpr uint32_t kSlowRateDenominator = 10;
inline constexpr uint16_t kLongWaitMs = 5000;  // only guards against a hang

inline winsim::SimMediaType Type(const GUID& subtype, uint32_t width, uint32_t height, uint32_t numerator = 30,
                                 uint32_t denominator = 1) {
  return winsim::VideoMediaType(subtype, width, height, numerator, denominator);
}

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

class StreamerTest : public testing::Test {
 protected:
  void SetUp() override {
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
    winsim::World::Get().Clear();
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  static void Attach(std::vector<winsim::SimMediaType> types, winsim::SimStreamFaults faults = {},
                     const std::string& id = "cam") {
    winsim::SimCamera camera = winsim::MakeCamera(id, L"SimCam " + std::wstring(id.begin(), id.end()), 0x04B4, 0x00F3);
    camera.mediaTypes = std::move(types);
    camera.faults = faults;
    winsim::World::Get().Attach(std::move(camera));
  }

  // A streamer of the world's first camera, through its own device list.
  static std::unique_ptr<UVCCameraStreamerWin> Open() {
    PlatformCameraListWin devices{ConfigMap()};
    std::vector<ZkDeviceInfo> list;
    devices.GetCameraDeviceList(list);
    EXPECT_FALSE(list.empty());
    IMFActivate* device = devices.GetDevice(0);
    auto streamer = std::make_unique<UVCCameraStreamerWin>(list.at(0), device);
    device->Release();
    return streamer;
  }

  // One GetImage into a fresh buffer of `capacity` bytes, announced through *size.
  static Frame Grab(UVCCameraStreamerWin& streamer, uint16_t timeoutMs = kLongWaitMs, int capacity = 1 << 20) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(capacity), 0xAA);
    int size = capacity;
    const int result = streamer.GetImage(buffer.data(), &size, timeoutMs);
    buffer.resize(static_cast<std::size_t>(std::max(0, std::min(size, capacity))));
    return {result, size, buffer};
  }

  // A streamer of a 4x2 YUY2 camera whose format is set and whose stream has started.
  std::unique_ptr<UVCCameraStreamerWin> Started(winsim::SimStreamFaults faults = {}, uint32_t rateDenominator = 1) {
    Attach({Type(MFVideoFormat_YUY2, 4, 2, rateDenominator == 1 ? 30 : 1, rateDenominator)}, faults);
    std::unique_ptr<UVCCameraStreamerWin> streamer = Open();
    EXPECT_EQ(streamer->SetFormat(Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
    EXPECT_EQ(streamer->StartStreaming(), 0);
    return streamer;
  }

  LogCapture log;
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
