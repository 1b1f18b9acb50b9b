// "openCamera" on a thread of its own and the events that carry its outcome to the platform thread.
#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include <testsupport/GmslCameras.h>
#include <winsim/Clock.h>
#include <winsim/HostFaults.h>
#include <winsim/RequestGate.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

constexpr std::chrono::milliseconds kQuiet{200};  // how long an event that must not come is waited for

// The event an open sends when it finishes; a result of 0 means the camera is open.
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
    // The gate is stored on the simulated camera, so every later activation of "cam" blocks in it
    // until Open; the caller keeps it to count arrivals and release them.
    auto gate = std::make_shared<winsim::RequestGate>();
    winsim::World::Get().Update("cam", [&](winsim::SimCamera& camera) { camera.activationGate = gate; });
    return gate;
  }

  std::optional<winsim::HostEvent> NextCompletion(std::chrono::milliseconds limit = winsim::HostApp::kLimit) {
    // No filter: any operation completion counts, which is enough where a test starts only opens.
    return app_.WaitEvent(kChannel, "onOperationComplete", nullptr, limit);
  }

  // The position in the device list of the camera whose display name starts with `name`.
  static int IndexOf(const std::string& name) {
    std::vector<std::string> names;
    ZkDiscoverCameraDevices(names);
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& shown) { return shown.rfind(name, 0) == 0; });
    // With no match this is the list's size, one past the last index.
    return static_cast<int>(found - names.begin());
  }

  // The next completion of an open of `id`.
  std::optional<winsim::HostEvent> OpenOf(int id, std::chrono::milliseconds limit = winsim::HostApp::kLimit) {
    // Filtered by type and handle, so completions of other handles or operations are passed over.
    return app_.WaitEvent(
        kChannel, "onOperationComplete",
        [id](const EncodableValue& arguments) {
          const auto& map = std::get<flutter::EncodableMap>(arguments);
          return std::get<std::string>(map.at(EncodableValue("type"))) == "camera_open_complete" &&
                 IntAt(arguments, "handleId") == id;
        },
        limit);
  }
};

TEST_F(OpenCamera, RepliesOneThenSendsTheOpenResult) {
  const int id = Initialize();
  // The reply 1 only says the open was started; its result comes in the event.
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  const auto event = NextCompletion();
  ASSERT_TRUE(event);
  EXPECT_EQ(winsim::ToText(event->arguments), winsim::ToText(EncodableValue(OpenComplete(id, 0))));
  EXPECT_TRUE(Call("getFormatList", dart::Int(id)).IsSuccess()) << "the camera is open";
}

TEST_F(OpenCamera, SendsTheNegativeResultOfACameraThatCannotBeActivated) {
  const int id = Initialize();
  // Detached after initializing, so the handle exists but the open fails; only the sign of the
  // result is pinned.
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
  // Neither call started an open: no completion arrives within kQuiet.
  EXPECT_FALSE(NextCompletion(kQuiet));
}

TEST_F(OpenCamera, CompletesAnOpenWhoseHandleWasReleasedMeanwhile) {
  const int id = Initialize();
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  // The handle is released while its open is held inside activation; the open still finishes and
  // reports 0 for the released id.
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
  // Three opens of one device, two on the same handle, all accepted at once.
  EXPECT_REPLY(Call("openCamera", dart::Int(first)), Success(dart::Int(1)));
  EXPECT_REPLY(Call("openCamera", dart::Int(second)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_FALSE(gate->WaitArrivals(2, kQuiet)) << "opens of one device wait for the one running";
  gate->Open();
  // Opening the gate lets all three finish, each with its own completion.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(NextCompletion()) << i;
  EXPECT_FALSE(NextCompletion(kQuiet)) << "one event per open";
}

TEST_F(OpenCamera, AnOpenHeldOnOneDeviceDoesNotHoldAnothersOpen) {
  winsim::SimCamera other = SmallCamera("other", L"Other Cam", testsupport::kTestPid + 1);
  other.usb.port = 5;
  winsim::World::Get().Attach(other);
  // Indexes are looked up by name because the test does not rely on discovery order.
  const int held = Initialize(IndexOf("Open Cam"));
  const int free = Initialize(IndexOf("Other Cam"));
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(held)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("openCamera", dart::Int(free)), Success(dart::Int(1)));
  // Waiting here, before the held gate opens, is what proves the other device's open got past the
  // held one.
  const auto opened = OpenOf(free);
  gate->Open();
  ASSERT_TRUE(opened) << "the other device's open waited";
  EXPECT_EQ(IntAt(opened->arguments, "result"), 0);
  EXPECT_TRUE(OpenOf(held));
}

// Sets the scale of the stand-in's waits for its lifetime.
class SleepScale {
 public:
  // Saves the current scale and sets the new one; the destructor restores it, and copying is
  // deleted so the restore happens once.
  explicit SleepScale(double factor) : saved_(winsim::GetSleepScale()) { winsim::SetSleepScale(factor); }
  SleepScale(const SleepScale&) = delete;
  SleepScale& operator=(const SleepScale&) = delete;
  ~SleepScale() { winsim::SetSleepScale(saved_); }

 private:
  double saved_;
};

// An open of a device whose margins are being measured waits for the run's end: it activates nothing before.
TEST_F(OpenCamera, WaitsForAMarginRunOnItsDevice) {
  const SleepScale fast(0.001);  // a dwell of 2 s takes 2 ms
  winsim::SimCamera gmsl =
      testsupport::GmslModuleCamera("gmsl", {testsupport::GmslDeserializer({testsupport::GmslSerializer()})});
  gmsl.usb.port = 6;
  winsim::World::Get().Attach(gmsl);
  const int index = IndexOf("SimCam UA100");
  const int measuring = Initialize(index);
  ASSERT_EQ(Open(measuring), 0);
  const int opening = Initialize(index);
  // The first handle was opened before this gate is installed, so the gate catches only the second
  // handle's open.
  auto activation = std::make_shared<winsim::RequestGate>();
  winsim::World::Get().Update("gmsl", [&](winsim::SimCamera& camera) { camera.activationGate = activation; });
  auto sweep = std::make_shared<winsim::RequestGate>();
  // One I2C request during the margin run hangs on `sweep`, holding the run midway until the test
  // opens it.
  testsupport::PlanI2cFaults("gmsl")->Add({nullptr, winsim::FaultSchedule::Once(200), winsim::Fault::Hang(sweep)});
  EXPECT_REPLY(Call("runGmslMarginAlgo", dart::List({dart::Int(measuring), dart::Int(1)})), Success(dart::Int(1)));
  // The run is now stuck inside its sweep; an open started now must wait.
  ASSERT_TRUE(sweep->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("openCamera", dart::Int(opening)), Success(dart::Int(1)));
  EXPECT_FALSE(activation->WaitArrivals(1, kQuiet)) << "the open started during the run";
  sweep->Open();
  const auto complete = app_.WaitEvent(kChannel, "onOperationComplete", [](const EncodableValue& arguments) {
    return std::get<std::string>(std::get<flutter::EncodableMap>(arguments).at(EncodableValue("type"))) ==
           "gmsl_margin_complete";
  });
  ASSERT_TRUE(complete);
  EXPECT_EQ(IntAt(complete->arguments, "result"), 0);
  // Only after the completion does the held open reach activation.
  ASSERT_TRUE(activation->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  activation->Open();
  const auto opened = OpenOf(opening);
  ASSERT_TRUE(opened);
  EXPECT_EQ(IntAt(opened->arguments, "result"), 0);
}

TEST_F(OpenCamera, DeliversAnEventPostedDuringALongHandlerAfterIt) {
  const int id = Initialize();
  auto gate = HoldActivation();
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  // The platform thread is inside a long piece of work while the open completes.
  std::promise<void> checked;
  // A second thread enters work on the platform thread and opens the gate from inside it, so the
  // completion is posted while that work is running.
  std::thread platform([&] {
    app_.RunOnPlatformThread([&] {
      gate->Open();
      checked.get_future().wait();
    });
  });
  std::this_thread::sleep_for(kQuiet);
  // Nothing is delivered while the platform work runs, even after kQuiet.
  EXPECT_TRUE(app_.Events().empty());
  checked.set_value();
  platform.join();
  // Once the work returns, the posted event is delivered.
  EXPECT_TRUE(NextCompletion());
}

TEST_F(OpenCamera, SendsAnEventWhoseAnnouncementFailedWithTheNextDrain) {
  const int first = Initialize();
  const int second = Initialize();
  // The next PostMessage fails once, so the first open's event is queued without its announcement.
  winsim::InjectHostFault(
      {.call = winsim::HostCall::kPostMessage, .error = 1816 /* ERROR_NOT_ENOUGH_QUOTA */, .times = 1});
  EXPECT_REPLY(Call("openCamera", dart::Int(first)), Success(dart::Int(1)));
  EXPECT_FALSE(NextCompletion(kQuiet)) << "its window message was lost";
  // The second open's post succeeds and drains the queue, so both events arrive.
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
  // A second gate holds the camera's teardown, so the test can see the thread reach it before
  // checking events.
  winsim::World::Get().Update("cam", [&](winsim::SimCamera& camera) { camera.shutdownGate = teardown; });
  EXPECT_REPLY(Call("openCamera", dart::Int(id)), Success(dart::Int(1)));
  ASSERT_TRUE(activation->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(id)), Success(dart::Int(0)));
  // Shutdown comes while the open is still held in activation, with its handle already released.
  app_.Shutdown();
  activation->Open();
  // The thread ends with the event sink only: the camera it held last is torn down there.
  ASSERT_TRUE(teardown->WaitArrivals(1, std::chrono::milliseconds(kWaitMs)));
  teardown->Open();
  // The completion of that open is never delivered.
  EXPECT_TRUE(app_.Events().empty());
}

}  // namespace
}  // namespace channeltest
