// A test against one simulated module camera: a configuration of its own naming the module products, a world
// cleared before and after, and the camera it opens closed at the end; and the register-map tests of a family.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

class ModuleCameraTest : public testing::Test {
 protected:
  static constexpr const char* kBothFamilies = "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n";

  // `products`: the configuration file's text.
  explicit ModuleCameraTest(std::string products = kBothFamilies) : products_(std::move(products)) {}

  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", products_);
    winsim::World::Get().Clear();
  }
  void TearDown() override {
    if (camera_) ZkClose(camera_);
    camera_.reset();
    winsim::World::Get().Clear();
  }

  // The world's only camera, `camera`, as the SDK creates and opens it; its bridge's request log cleared.
  std::shared_ptr<ZkCamera> OpenCamera(const winsim::SimCamera& camera) {
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    EXPECT_EQ(ZkOpen(camera_), 0);
    winsim::ClearBridgeRequests(camera.id);
    return camera_;
  }

  TempDir config_;
  std::shared_ptr<ZkCamera> camera_;

 private:
  std::string products_;
};

// One control: the exported value, the register bytes it writes and the value read back.
struct RoundTrip {
  const char* name;
  ZK_ISP_IMAGE_PROPERTIES property;
  int value;
  uint32_t reg;
  winsim::Blob bytes;
  int readBack;
};

// A family's register map, seen at the module device `device` of the camera `cameraId`, in the test's folder.
class RegisterMapTest : public ModuleCameraTest {
 protected:
  RegisterMapTest(std::string products, std::string cameraId, uint8_t device)
      : ModuleCameraTest(std::move(products)), cameraId_(std::move(cameraId)), device_(device) {}

  winsim::Blob Peek(uint32_t reg, std::size_t count = 2) { return winsim::PeekModule(cameraId_, device_, reg, count); }
  void Poke(uint32_t reg, const winsim::Blob& bytes) { winsim::PokeModule(cameraId_, device_, reg, bytes); }

  // Sets the row's value through the export, finds its bytes in the register and reads the value back.
  void ExpectRoundTrip(const RoundTrip& row) {
    ASSERT_EQ(ZkSetISPImageProcessing(camera_, row.property, row.value), 0);
    EXPECT_EQ(Peek(row.reg, row.bytes.size()), row.bytes);
    int value = -999, autoFlag = -1;
    ASSERT_EQ(ZkGetISPImageProcessing(camera_, row.property, value, autoFlag), 0);
    EXPECT_EQ(value, row.readBack);
  }

  // The eHDR ATM weight 3 set over an ATM max of 2 at `atmMax`: refused, the weight at `atmWeight` not written.
  void ExpectAtmWeightAboveMaxRefused(uint32_t atmMax, uint32_t atmWeight) {
    Poke(atmMax, {0x20, 0x00});
    EXPECT_EQ(ZkSetISPImageProcessing(camera_, ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT, 75), -1);
    EXPECT_EQ(Peek(atmWeight), (winsim::Blob{0x00, 0x00}));
  }

  // Both counter resets refused with their messages while the sensor stands by.
  void ExpectResetsRefusedInStandby() {
    EXPECT_EQ(ZkResetTimestamp(camera_), -1);
    EXPECT_TRUE(log_.Has("Fail to reset the Timestamp. Camera is in standby mode."));
    EXPECT_EQ(ZkResetFrameCount(camera_), -1);
    EXPECT_TRUE(log_.Has("Fail to reset the Frame Count. Camera is in standby mode."));
  }

  WorkingDirectory cwd_{config_.Path()};
  LogCapture log_;

 private:
  std::string cameraId_;
  uint8_t device_;
};
