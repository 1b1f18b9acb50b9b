// A camera unplugged and plugged in again with the same identity, through the exports: the old camera object
// fails, a new discovery opens and streams the new one.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <testsupport/SimWorld.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

namespace {

constexpr uint16_t kWaitMs = 5000;  // only guards against a hang
// Asks for the 64 by 32 YUY2 type that the simulated camera offers.
constexpr ZkFormat kYuy2{0, 64, 32, 30, ZK_IMAGE_FORMAT_YUY2};
// YUY2 stores two bytes per pixel, so one frame is 4096 bytes.
constexpr int kYuy2Bytes = 64 * 32 * 2;

// Each call builds a new camera from the same description, so the one attached after the detach
// has the identity the test needs.
winsim::SimCamera Camera() { return testsupport::StreamingCamera({testsupport::Type(MFVideoFormat_YUY2, 64, 32)}); }

int Grab(const std::shared_ptr<ZkCamera>& camera) {
  std::vector<uint8_t> frame(kYuy2Bytes);
  // size goes in as the buffer length. The result is the capture code the test compares with
  // ZK_CAPTURE_RESULT_OK.
  int size = kYuy2Bytes;
  return ZkGetImage(camera, frame.data(), &size, kWaitMs);
}

std::shared_ptr<ZkCamera> Streaming() {
  std::vector<std::string> names;
  // Discovery runs before ZkInitialCameraDevice(0) and must find the one attached camera.
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 1);
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  EXPECT_NE(camera, nullptr);
  // A null camera returns early, so the caller's ASSERT_NE stops the test.
  if (!camera) return camera;
  EXPECT_EQ(ZkOpen(camera), 0);
  EXPECT_EQ(ZkSetFormat(camera, kYuy2), 0);
  EXPECT_EQ(ZkStartStreaming(camera), 0);
  return camera;
}

class Replug : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing first leaves exactly one camera for discovery to count.
    winsim::World::Get().Clear();
    winsim::World::Get().Attach(Camera());
  }
  void TearDown() override { winsim::World::Get().Clear(); }
};

TEST_F(Replug, OldCameraFailsAndANewDiscoveryStreams) {
  const std::shared_ptr<ZkCamera> old = Streaming();
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(Grab(old), ZK_CAPTURE_RESULT_OK);

  ASSERT_TRUE(winsim::World::Get().Detach("cam"));
  winsim::World::Get().Attach(Camera());

  // The old object must fail to grab after the replug, and after stopping it must refuse to
  // restart. Its stop and close results are not checked.
  EXPECT_NE(Grab(old), ZK_CAPTURE_RESULT_OK);
  ZkStopStreaming(old);
  EXPECT_NE(ZkStartStreaming(old), 0);
  ZkClose(old);

  // Only a new discovery reaches the replugged camera.
  const std::shared_ptr<ZkCamera> fresh = Streaming();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Grab(fresh), ZK_CAPTURE_RESULT_OK);
  EXPECT_EQ(ZkStopStreaming(fresh), 0);
  EXPECT_EQ(ZkClose(fresh), 0);
}

}  // namespace
