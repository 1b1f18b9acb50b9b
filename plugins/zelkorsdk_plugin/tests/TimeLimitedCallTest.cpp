// Reads that may hang inside a camera: answered within the limit, or quarantining their handle.
#include <climits>
#include <memory>

#include <testsupport/ModuleCameras.h>
#include <winsim/HostFaults.h>
#include <winsim/LiveObjects.h>
#include <winsim/RequestGate.h>
#include <winsim/WorkItems.h>

#include "CameraHandleManager.h"
#include "ChannelFixture.h"

namespace zelkorsdk {

// Sets the private next id of the manager's single instance, so the next Initialize hands out an
// id the test picks, as the hung-read test does to reissue a quarantined id.
struct CameraHandleManagerTestAccess {
  static void SetNextId(int id) { CameraHandleManager::getInstance().nextId_ = id; }
};

}  // namespace zelkorsdk

namespace channeltest {
namespace {

// The selector HoldTunnel passes to XuFault, so only the uca camera's requests carrying it hang.
constexpr uint8_t kTunnelSelector = 6;

EncodableValue TimeoutDetails(int id, const char* method) {
  return dart::Map({{dart::String("handleId"), dart::Int(id)},
                    {dart::String("method"), dart::String(method)},
                    {dart::String("timeoutMs"), dart::Int(2000)}});
}

// Expected reply of a call past its limit. For id 1 and "getHeaderVersion" it is the message
// "getHeaderVersion timed out after 2000ms" with details {handleId: 1, method, timeoutMs: 2000}.
// `suppressed` adds the suffix given when an earlier time-out has already marked the id.
HostReply NativeTimeout(int id, const char* method, bool suppressed = false) {
  std::string message = std::string(method) + " timed out after 2000ms";
  if (suppressed) message += " (suppressed after previous risky call timeout)";
  return Error("NATIVE_TIMEOUT", message, TimeoutDetails(id, method));
}

// Arguments of the image-processing calls are the handle id followed by 0; BrightnessValue is the
// reply the tests expect from the webcam for them.
EncodableValue Brightness(int id) { return dart::List({dart::Int(id), dart::Int(0)}); }
HostReply BrightnessValue() {
  return Success(dart::Map({{dart::String("value"), dart::Int(0)}, {dart::String("flag"), dart::Int(0)}}));
}

// A work that still holds a camera keeps one of these objects alive.
long LiveActivations() { return winsim::LiveObjects()["IMFActivate"]; }

// Waits until fewer activation objects than `count` live: a camera held only by a late work has gone.
bool CameraReleasedBelow(long count) {
  // Polls up to 250 times, 20 ms apart (about 5 seconds), then checks once more so the result
  // reflects the final count.
  for (int i = 0; i < 250 && LiveActivations() >= count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return LiveActivations() < count;
}

// Attaches a module camera on USB port 1 and a webcam on port 2, then initializes both by index
// and opens them; every test uses the ids kept in uca_ and webcam_.
class TimeLimited : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    winsim::SimCamera uca = testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, winsim::Blob(125, 3));
    uca.usb.port = 1;
    winsim::SimCamera webcam = SmallCamera("webcam", L"USB2.0 HD Webcam", 0x6366);
    webcam.usb.port = 2;
    winsim::World::Get().Attach(uca);
    winsim::World::Get().Attach(webcam);
    uca_ = Initialize(0);
    webcam_ = Initialize(1);
    EXPECT_EQ(Open(uca_), 0);
    EXPECT_EQ(Open(webcam_), 0);
  }

  // Holds every request of the module's I2C tunnel at a gate.
  std::shared_ptr<winsim::RequestGate> HoldTunnel() {
    auto gate = std::make_shared<winsim::RequestGate>();
    // The hang holds each matching request until the test calls Open on the gate, which the fault
    // and the test share.
    testsupport::PlanPropertyFaults("uca")->Add(testsupport::XuFault(kTunnelSelector, winsim::Fault::Hang(gate)));
    return gate;
  }

  int uca_ = 0;
  int webcam_ = 0;
};

// A plain failure, such as the webcam's header-version error with detail -1, is not a time-out:
// both handles still answer afterwards.
TEST_F(TimeLimited, AnswersValuesAndFailuresAndKeepsTheHandle) {
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(uca_)), Success(dart::Int(3)));
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)), BrightnessValue());
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(webcam_)),
               Error("ZELKORSDK_ERROR", "Failed to get header version", dart::Int(-1)));
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)), BrightnessValue());
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(uca_)), Success(dart::Int(3)));
}

TEST_F(TimeLimited, AFailedQueueLeavesTheHandleUsable) {
  // One failed queueing of the work is reported with the method name, and the handle is not
  // quarantined, as the call after ClearHostFaults shows.
  winsim::InjectHostFault({.call = winsim::HostCall::kQueueUserWorkItem, .error = 8, .times = 1});
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)),
               Error("ZELKORSDK_ERROR", "Failed to queue risky native call", dart::String("getUVCImageProcessing")));
  winsim::ClearHostFaults();
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)), BrightnessValue());
}

// A hung read: the time-out, the quarantine, the other handle unaffected, the late work, and the id reissued.
TEST_F(TimeLimited, AHungReadQuarantinesItsHandle) {
  const auto gate = HoldTunnel();
  const long activations = LiveActivations();
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(uca_)), NativeTimeout(uca_, "getHeaderVersion"));
  // After the time-out every listed read answers InvalidHandle, including the very read that hung.
  for (const char* method : {"getHeaderVersion", "getBootdataHeaderV3", "getDeviceName", "getFormatList",
                             "getUSBFirmwareVersion", "resetUVC", "getMaxFPS"}) {
    EXPECT_REPLY(Call(method, dart::Int(uca_)), InvalidHandle()) << method;
  }
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(uca_)), InvalidHandle());
  // Calls that give up the handle still answer: stopStreaming with 0 and releaseCameraHandle with
  // -1.
  EXPECT_REPLY(Call("stopStreaming", dart::Int(uca_)), Success(dart::Int(0)));
  EXPECT_REPLY(Call("releaseCameraHandle", dart::Int(uca_)), Success(dart::Int(-1)));
  int result = 0;
  // The image read also refuses the quarantined id: it returns no buffer and sets result to -3.
  EXPECT_EQ(getImageFromCamera(uca_, &result, 0, 0, 64, 32), nullptr);
  EXPECT_EQ(result, -3);

  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)), BrightnessValue()) << "another handle answers";

  EXPECT_EQ(LiveActivations(), activations) << "the hung work still holds its camera";
  gate->Open();
  EXPECT_TRUE(CameraReleasedBelow(activations)) << "the late work let its camera go";

  // Makes Initialize(0) reissue the quarantined id. A read on it then gets the suppressed time-out
  // at once, and no bridge request reaches the device, so the mark outlives the handle.
  zelkorsdk::CameraHandleManagerTestAccess::SetNextId(uca_);
  EXPECT_EQ(Initialize(0), uca_);
  winsim::ClearBridgeRequests("uca");
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(uca_)), NativeTimeout(uca_, "getHeaderVersion", true));
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
}

TEST_F(TimeLimited, AHungUvcReadTimesOut) {
  auto gate = std::make_shared<winsim::RequestGate>();
  // Hangs the webcam's property requests instead of the tunnel, so a UVC read times out and
  // quarantines that handle as well.
  winsim::World::Get().Update("webcam", [&](winsim::SimCamera& camera) { camera.propertyGate = gate; });
  EXPECT_REPLY(Call("getUVCImageProcessingRange", Brightness(webcam_)),
               NativeTimeout(webcam_, "getUVCImageProcessingRange"));
  EXPECT_REPLY(Call("getUVCImageProcessing", Brightness(webcam_)), InvalidHandle());
  gate->Open();
}

TEST_F(TimeLimited, AHungGenericI2CReadTimesOut) {
  const auto gate = HoldTunnel();
  const EncodableValue read = dart::Map({{dart::String("handleId"), dart::Int(uca_)},
                                         {dart::String("slvAddr"), dart::Int(testsupport::kEepromAddress)},
                                         {dart::String("regLen"), dart::Int(2)},
                                         {dart::String("regAddr"), dart::Int(0)},
                                         {dart::String("dataLen"), dart::Int(1)}});
  // The first genericI2CRead hangs and times out; after that, both I2C calls on the handle get
  // InvalidHandle.
  EXPECT_REPLY(Call("genericI2CRead", read), NativeTimeout(uca_, "genericI2CRead"));
  EXPECT_REPLY(Call("genericI2CRead", read), InvalidHandle());
  EXPECT_REPLY(Call("ap1302I2CRead",
                    dart::Map({{dart::String("handleId"), dart::Int(uca_)}, {dart::String("regAddr"), dart::Int(0)}})),
               InvalidHandle());
  gate->Open();
}

// A work the pool starts only after its caller gave up finds its handle suppressed and asks the device nothing.
TEST_F(TimeLimited, AWorkStartedAfterTheTimeOutMakesNoRequest) {
  auto poolGate = std::make_shared<winsim::RequestGate>();
  // Holds the pool's next work item before it starts, so the call times out while the work has not
  // yet begun.
  winsim::HoldNextWorkItem(poolGate);
  const long activations = LiveActivations();
  EXPECT_REPLY(Call("getBootdataHeaderV3", dart::Int(uca_)), NativeTimeout(uca_, "getBootdataHeaderV3"));
  winsim::ClearBridgeRequests("uca");
  // Once released, the work finds its handle suppressed: it lets the camera go and sends no bridge
  // request, which is checked against the request list cleared just before.
  poolGate->Open();
  EXPECT_TRUE(CameraReleasedBelow(activations));
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
}

}  // namespace
}  // namespace channeltest
