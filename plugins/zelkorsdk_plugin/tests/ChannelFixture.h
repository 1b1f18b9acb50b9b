// An engine with the channel plug-in registered, helpers for its calls and replies, and the cameras the tests use.
#pragma once

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <testsupport/SimWorld.h>
#include <winsim/HostApp.h>
#include <winsim/LiveObjects.h>
#include <winsim/World.h>
#include <zelkorsdk.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

namespace channeltest {

using flutter::EncodableValue;
using winsim::HostReply;
namespace dart = winsim::dart;

inline constexpr char kChannel[] = "zelkorsdk";
inline constexpr int kWaitMs = 5000;  // frame waits; only guards against a hang

inline HostReply Success(EncodableValue value) {
  HostReply reply;
  reply.kind = HostReply::Kind::kSuccess;
  reply.value = std::move(value);
  return reply;
}

inline HostReply Error(const std::string& code, const std::string& message, EncodableValue details = {}) {
  HostReply reply;
  reply.kind = HostReply::Kind::kError;
  reply.code = code;
  reply.message = message;
  reply.value = std::move(details);
  return reply;
}

inline HostReply Kind(HostReply::Kind kind) {
  HostReply reply;
  reply.kind = kind;
  return reply;
}

inline HostReply InvalidHandle() { return Error("INVALID_HANDLE", "Camera handle not found"); }

// Replies compare by their full text: kind, code, message and value with its types.
#define EXPECT_REPLY(actual, expected) EXPECT_EQ(winsim::ToText(actual), winsim::ToText(expected))

// Small streaming cameras: YUY2 and NV12 at 64x32, frames at a scaled clock.
inline winsim::SimCamera SmallCamera(const std::string& id, const std::wstring& name, uint16_t pid) {
  winsim::SimCamera camera = winsim::MakeCamera(id, name, testsupport::kTestVid, pid);
  camera.mediaTypes = {testsupport::Type(MFVideoFormat_YUY2, 64, 32), testsupport::Type(MFVideoFormat_NV12, 64, 32)};
  return camera;
}

class Channel : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", ZK_SAMPLE_CONFIG_DIR, 1);  // read once, at the SDK's first discovery
    winsim::World::Get().Clear();
    winsim::World::Get().SetFrameClock(winsim::FrameClock::kScaled);
    app_.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
  }

  void TearDown() override {
    for (int id : handles_) Call("releaseCameraHandle", dart::Int(id));
    app_.Shutdown();
    for (const winsim::EngineFaultRecord& fault : app_.Faults())
      ADD_FAILURE() << winsim::ToText(fault.fault) << " on " << fault.channel << " " << fault.method;
    // An operation thread may hold a released camera for a moment after its event. Once an enumeration of the
    // empty world has dropped the SDK's own, an activation object alive is a camera's.
    winsim::World::Get().Clear();
    std::vector<std::string> none;
    ZkDiscoverCameraDevices(none);
    for (int i = 0; i < 250 && winsim::LiveObjects()["IMFActivate"] > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  HostReply Call(const std::string& method, const EncodableValue& arguments = EncodableValue()) {
    return app_.Call(kChannel, method, arguments);
  }

  // "initializeCameraDevice" of `index`; the id, released at the test's end.
  int Initialize(int index = 0) {
    const HostReply reply = Call("initializeCameraDevice", dart::Int(index));
    EXPECT_TRUE(reply.IsSuccess()) << winsim::ToText(reply);
    if (!reply.IsSuccess()) return -1;
    const int id = std::get<int32_t>(reply.value);
    handles_.insert(id);
    return id;
  }

  // "openCamera" and its completion event's result.
  int Open(int id) {
    EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
    const auto event = app_.WaitEvent(kChannel, "onOperationComplete", [id](const EncodableValue& arguments) {
      return std::get<int32_t>(std::get<flutter::EncodableMap>(arguments).at(EncodableValue("handleId"))) == id;
    });
    if (!event) {
      ADD_FAILURE() << "no open event for " << id;
      return -100;
    }
    return std::get<int32_t>(std::get<flutter::EncodableMap>(event->arguments).at(EncodableValue("result")));
  }

  // A camera initialised, opened, set to format `position` and streaming.
  int Streaming(int index = 0, int position = 0) {
    const int id = Initialize(index);
    EXPECT_EQ(Open(id), 0);
    EXPECT_REPLY(Call("setFormat", dart::List({dart::Int(id), dart::Int(position)})), Success(dart::Int(0)));
    EXPECT_REPLY(Call("startStreaming", dart::Int(id)), Success(dart::Int(0)));
    return id;
  }

  winsim::HostApp app_;

 private:
  std::set<int> handles_;
};

inline int32_t IntAt(const EncodableValue& map, const char* key) {
  return std::get<int32_t>(std::get<flutter::EncodableMap>(map).at(EncodableValue(key)));
}

}  // namespace channeltest
