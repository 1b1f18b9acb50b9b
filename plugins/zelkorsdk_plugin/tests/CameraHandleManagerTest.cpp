// The handle registry, compiled into the test so that its id counter can be set near the wrap.
#include <climits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <testsupport/SimWorld.h>

#include "CameraHandleManager.h"

namespace zelkorsdk {

// Writes the registry's id counter directly, so that a test can place it anywhere, for example
// just below `INT_MAX`.
struct CameraHandleManagerTestAccess {
  static void SetNextId(int id) { CameraHandleManager::getInstance().nextId_ = id; }
};

}  // namespace zelkorsdk

namespace {

using zelkorsdk::CameraHandleManager;

// Every test starts from an empty simulated world with one attached YUY2 64x32 camera, which is
// what `ZkInitialCameraDevice(0)` opens.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    winsim::World::Get().Clear();
    testsupport::AttachCamera({testsupport::Type(MFVideoFormat_YUY2, 64, 32)});
  }
  void TearDown() override {
    // The registry is a process-wide singleton, so every id a test added and still registered is
    // removed. The `getCamera` check skips ids already gone, which would otherwise print the
    // removal warning.
    for (int id : added_)
      if (registry().getCamera(id)) registry().removeCamera(id);
    winsim::World::Get().Clear();
  }

  // `EXPECT_NE` does not stop the test, so a failed open still registers and records whatever came
  // back.
  int Add() {
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
    EXPECT_NE(camera, nullptr);
    const int id = registry().addCamera(std::move(camera));
    added_.push_back(id);
    return id;
  }

  static CameraHandleManager& registry() { return CameraHandleManager::getInstance(); }

 private:
  std::vector<int> added_;
};

TEST_F(Registry, IssuesIdsFromOneAndNeverReissuesARemovedOne) {
  EXPECT_EQ(Add(), 1);
  EXPECT_EQ(Add(), 2);
  EXPECT_TRUE(registry().removeCamera(1));
  // Id 1 was removed, yet the next id is 3: ids only advance.
  EXPECT_EQ(Add(), 3);
  EXPECT_EQ(registry().getCamera(1), nullptr);
  EXPECT_NE(registry().getCamera(2), nullptr);
}

TEST_F(Registry, LooksUpUnknownIdsSilently) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Unlike removal, looking up an unknown id, zero or negative, prints nothing on either stream.
  for (int id : {0, -5, 1}) EXPECT_EQ(registry().getCamera(id), nullptr) << id;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Registry, WarnsWhenRemovingAnIdTwiceOrOneNeverIssued) {
  const int id = Add();
  struct Case {
    int id;
    bool removed;
    std::string line;
  };
  const std::string warning = "[CameraHandleManager] WARNING: Attempted to remove non-existent handle ID: ";
  for (const Case& c :
       {Case{id, true, ""}, Case{id, false, warning + std::to_string(id) + "\n"}, Case{-7, false, warning + "-7\n"}}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(registry().removeCamera(c.id), c.removed) << c.id;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST_F(Registry, WrapsToOneAfterTheLargestId) {
  zelkorsdk::CameraHandleManagerTestAccess::SetNextId(INT_MAX - 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Add(), INT_MAX - 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // Issuing `INT_MAX` itself prints the CRITICAL line on stderr and resets the counter, so the
  // next id is 1. The camera under `INT_MAX` stays registered.
  EXPECT_EQ(Add(), INT_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[CameraHandleManager] CRITICAL: Handle ID overflow detected! Resetting to 1. This should never happen in "
            "normal operation.\n");
  EXPECT_EQ(Add(), 1);
  EXPECT_NE(registry().getCamera(INT_MAX), nullptr);
}

TEST_F(Registry, ReplacesTheCameraOfAnIdIssuedAgainAfterTheWrap) {
  const int first = Add();
  std::weak_ptr<ZkCamera> replaced = registry().getCamera(first);
  zelkorsdk::CameraHandleManagerTestAccess::SetNextId(first);
  // The registry was the camera's only owner, so reissuing `first` releases the old camera.
  // `added_` now lists `first` twice, and `TearDown` removes it once.
  EXPECT_EQ(Add(), first);
  EXPECT_TRUE(replaced.expired()) << "the registry dropped the camera it held before";
  EXPECT_NE(registry().getCamera(first), nullptr);
}

TEST_F(Registry, ARemovedCameraLivesWhileSomebodyHoldsIt) {
  const int id = Add();
  std::shared_ptr<ZkCamera> held = registry().getCamera(id);
  // Removal drops only the registry's reference; `held` keeps the camera usable, and its name
  // comes from the simulated device.
  ASSERT_TRUE(registry().removeCamera(id));
  std::string name;
  EXPECT_EQ(ZkGetDeviceName(held, name), 0);
  EXPECT_EQ(name, "SimCam cam");
}

}  // namespace
