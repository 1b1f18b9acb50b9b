// "openCamera" on a thread of its own and the events that carry its outcome to the platform thread.
#include <future>
#include <memory>
#include <thread>

#include <winsim/HostFaults.h>
#include <winsim/RequestGate.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

constexpr std::chrono::milliseconds kQuiet{200};  // how long an event that must not come is waited for

flutter::EncodableMap OpenComplete(int id, int result) {
  return {{dart::String("type"), dart::String("camera_open_complete")},
          {dart::String("handleId"), dart::Int(id)},
          {dart::String("result"), dart::Int(result)}};
}

class OpenCamera : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    winsim::World::Get().Attach(SmallCamera("cam", L"Open Cam", testsupport::kTestPid));
  }

  // Holds the next activations of the camera until the gate opens.
  std::shared_ptr<winsim::RequestGate> HoldActivation() {
    auto gate = std::make_shared<winsim::RequestGate>();
    winsim::World::Get().Update("cam", [&](winsim::SimCamera& camera) { camera.activationGate = gate; });
    return gate;
  }

  std::optional<winsim::HostEvent> NextCompletion(std::chrono::milliseconds limit = winsim::HostApp::kLimit) {
    return app_.WaitEvent(kChannel, "onOperationComplete", nullptr, limit);
  }
};

TEST_F(OpenCamera, RepliesOneThenSendsTheOpenResult) {
  const int id = Initialize();
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  const auto event = NextCompletion();
  ASSERT_TRUE(event);
  EXPECT_EQ(winsim::ToText(event->arguments), winsim::ToText(EncodableValue(OpenComplete(id, 0))));
  EXPECT_TRUE(Call("getFormatList", dart::Int(id)).IsSuccess()) << "the camera is open";
}

TEST_F(OpenCamera, SendsTheNegativeResultOfACameraThatCannotBeActivated) {
  const int id = Initialize();
  winsim::World::Get().Detach("cam");
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  const auto event = NextCompletion();
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<std::string>(std::get<flutter::EncodableMap>(event->arguments).at(EncodableValue("type"))),
            "camera_open_complete");
  EXPECT_LT(IntAt(event->arguments, "result"), 0);
}

TEST_F(OpenCamera, StartsNothingForAnUnknownHandleOrAString) {
  EXPECT_REPLY(Call("openCamera", dart::Int(7)), InvalidHandle());
  EXPECT_REPLY(Call("openCamera", dart::String("7")), Error("INVALID_ARGUMENT", "Handle ID must be an integer"));
  EXPECT_FALSE(NextCompletion(kQuiet));
}

TEST_F(OpenCamera, CompletesAnOpenWhoseHandleWasReleasedMeanwhile) {
  const int id = Initialize();
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  gate->Open();
  const auto event = NextCompletion();
  ASSERT_TRUE(event);
  EXPECT_EQ(winsim::ToText(event->arguments), winsim::ToText(EncodableValue(OpenComplete(id, 0))));
}

TEST_F(OpenCamera, RunsTwoOpensOfOneCameraInTurn) {
  const int first = Initialize();
  const int second = Initialize();
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(first)), Success(dart::Int(1)));
  EXPECT_REPLY(Call("openCamera", dart::Int(first)), Success(dart::Int(1)));
  EXPECT_REPLY(Call("openCamera", dart::Int(second)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_FALSE(gate->WaitArrivals(2, kQuiet)) << "opens of one device wait for the one running";
  gate->Open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextCompletion()) << i;
  EXPECT_FALSE(NextCompletion(kQuiet)) << "one event per open";
}

TEST_F(OpenCamera, DeliversAnEventPostedDuringALongHandlerAfterIt) {
  const int id = Initialize();
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  // The platform thread is inside a long piece of work while the open completes.
  std::promise<void> checked;
  std::thread platform([&] {
    app_.RunOnPlatformThread([&] {
      gate->Open();
      checked.get_future().wait();
    });
  });
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(app_.Events().empty());
  checked.set_value();
  platform.join();
  EXPECT_TRUE(NextCompletion());
}

TEST_F(OpenCamera, SendsAnEventWhoseAnnouncementFailedWithTheNextDrain) {
  const int first = Initialize();
  const int second = Initialize();
  winsim::InjectHostFault(
      {.call = winsim::HostCall::kPostMessage, .error = 1816 /* ERROR_NOT_ENOUGH_QUOTA */, .times = 1});
  EXPECT_REPLY(Call("openCamera", dart::Int(first)), Success(dart::Int(1)));
  EXPECT_FALSE(NextCompletion(kQuiet)) << "its window message was lost";
  EXPECT_EQ(Open(second), 0);
  const std::vector<winsim::HostEvent> events = app_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(IntAt(events[0].arguments, "handleId"), first) << "the waiting event leaves first";
  winsim::ClearHostFaults();
}

TEST_F(OpenCamera, DropsTheEventOfAnOpenRunningAtEngineShutdown) {
  const int id = Initialize();
  auto activation = HoldActivation();
  auto teardown = std::make_shared<winsim::RequestGate>();
  winsim::World::Get().Update("cam", [&](winsim::SimCamera& camera) { camera.shutdownGate = teardown; });
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(activation->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  app_.Shutdown();
  activation->Open();
  // The thread ends with the event sink only: the camera it held last is torn down there.
  ASSERT_TRUE(teardown->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  teardown->Open();
  EXPECT_TRUE(app_.Events().empty());
}

}  // namespace
}  // namespace channeltest
