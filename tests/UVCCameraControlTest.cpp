// The UVC camera control against simulated cameras: GUID choice, extension-unit requests, property operations.
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mfidl.h>
#include <strmif.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "platform/windows/UVCCameraControlWin.h"
#include "support/Bounded.h"
#include "support/LogCapture.h"

namespace {

using winsim::World;
using Bytes = std::vector<uint8_t>;
using testsupport::PlanPropertyFaults;
using testsupport::XuFault;
using winsim::Fault;
using winsim::FaultRule;
using winsim::FaultSchedule;
using winsim::UsbRequest;

// All other fields stay zero; per GuidChoice, the pid alone decides which extension-unit GUID the
// control uses.
ZkDeviceInfo Info(uint16_t pid) {
  ZkDeviceInfo info{};
  info.pid = pid;
  return info;
}

// The media source of the world's camera `id`, activated as the streamer does; the caller holds one reference.
IMFMediaSource* ActivateSource(const std::string& id) {
  IMFAttributes* attributes = nullptr;
  EXPECT_EQ(MFCreateAttributes(&attributes, 1), S_OK);
  // Restricts the enumeration to video capture sources.
  attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  IMFActivate** devices = nullptr;
  UINT32 count = 0;
  EXPECT_EQ(MFEnumDeviceSources(attributes, &devices, &count), S_OK);
  attributes->Release();
  const std::vector<winsim::SimCamera> cameras = World::Get().Cameras();
  IMFMediaSource* source = nullptr;
  for (UINT32 i = 0; i < count; ++i) {
    // Devices are paired with World::Cameras() by index, so this relies on the enumeration listing
    // the world's cameras in that order.
    if (cameras[i].id == id) {
      EXPECT_EQ(devices[i]->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)), S_OK);
    }
    // Each activate object is released whether or not it matched; the activated source holds its
    // own reference.
    devices[i]->Release();
  }
  // The activate array itself is freed with CoTaskMemFree, as MFEnumDeviceSources requires.
  CoTaskMemFree(devices);
  // Stays nullptr when no listed camera has this id.
  return source;
}

// References held on `source` besides the caller's.
ULONG Count(IMFMediaSource* source) {
  // AddRef then Release leaves the count unchanged; the tests compare only differences between two
  // readings.
  source->AddRef();
  return source->Release();
}

// The query points into `data` and takes its size as the length, so the vector must outlive the
// query and a GET writes straight into it.
XuControlQuery Query(uint8_t selector, uint8_t code, Bytes& data) {
  return {2, selector, code, static_cast<uint16_t>(data.size()), data.data()};
}

class UVCCameraControlTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with the unit cameras ("fx20", "fx3", "webcam") attached to a cleared
    // world.
    World::Get().Clear();
    testsupport::AttachUnitCameras();
  }
  // Clearing again leaves no camera behind for later suites.
  void TearDown() override { World::Get().Clear(); }

  // A control for `pid` holding the media source of camera `id`.
  static std::unique_ptr<UVCCameraControlWin> Control(uint16_t pid, const std::string& id) {
    auto control = std::make_unique<UVCCameraControlWin>(Info(pid));
    IMFMediaSource* source = ActivateSource(id);
    control->SetMediaSource(source);
    // The test's reference is dropped once the control has taken the source, so from then on the
    // control's reference keeps it alive.
    source->Release();
    return control;
  }
};

// A pid, the suffix its constructor line must end with, and whether the FX20 bridge or the FX3
// camera answers.
struct GuidCase {
  const char* name;
  uint16_t pid;
  const char* message;
  bool fx20;
};

class GuidChoice : public UVCCameraControlTest, public testing::WithParamInterface<GuidCase> {};

TEST_P(GuidChoice, FollowsThePidAndIsLogged) {
  LogCapture log;
  // Both controls use the same pid, so the same GUID is sent to two different bridges.
  const auto toFx20 = Control(GetParam().pid, "fx20");
  const auto toFx3 = Control(GetParam().pid, "fx3");
  const std::vector<LogLine> lines = log.Lines();
  // The first captured line must be the constructor's info line naming the chosen GUID.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_INFO);
  EXPECT_NE(lines[0].text.find("[UVCCameraControlWin::UVCCameraControlWin]["), std::string::npos);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, GetParam().message)) << lines[0].text;

  // Each simulated bridge answers only under its own property set.
  Bytes version(4);
  XuControlQuery query = Query(1, kXuGetCur, version);
  // Selector 1 GET_CUR reads the four version bytes; only the bridge matching the chosen GUID
  // returns 0.
  EXPECT_EQ(toFx20->GetExtensionUnit(query), GetParam().fx20 ? 0 : -1);
  EXPECT_EQ(toFx3->GetExtensionUnit(query), GetParam().fx20 ? -1 : 0);
}

// PIDs 0x00E1 and 0x9708 pick the FX20 GUID and any other picks FX3; the pid is logged as four
// upper-case hex digits, so 0x0a1b appears as 0x0A1B.
INSTANTIATE_TEST_SUITE_P(Pids, GuidChoice,
                         testing::Values(GuidCase{"Fx20Bridge", 0x00E1, "] Using FX20 XU GUID for PID 0x00E1", true},
                                         GuidCase{"Fx20Camera", 0x9708, "] Using FX20 XU GUID for PID 0x9708", true},
                                         GuidCase{"OtherPid", 0x0a1b, "] Using FX3 XU GUID for PID 0x0A1B", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UVCCameraControlTest, SetThenGetRoundTripsThroughTheUnit) {
  const auto control = Control(0x9708, "fx20");
  // Selector 5's record is 0x00, 0x30, 0x1A, 0x12, 0x34; after the SET the module holds 0x12, 0x34
  // at 0x301A.
  Bytes record = {0x00, 0x30, 0x1A, 0x12, 0x34};
  XuControlQuery set = Query(5, kXuSetCur, record);
  ASSERT_EQ(control->SetExtensionUnit(set), 0);
  EXPECT_EQ(winsim::PeekModule("fx20", 0x3D, 0x301A, 2), (Bytes{0x12, 0x34}));

  // Filled with 0xEE so a GET that wrote nothing would not match the record.
  Bytes read(5, 0xEE);
  XuControlQuery get = Query(5, kXuGetCur, read);
  ASSERT_EQ(control->GetExtensionUnit(get), 0);
  EXPECT_EQ(read, record);

  Bytes version(4);
  XuControlQuery firmware = Query(1, kXuGetCur, version);
  ASSERT_EQ(control->GetExtensionUnit(firmware), 0);
  // The fx20 unit's version bytes as the simulation reports them.
  EXPECT_EQ(version, (Bytes{24, 7, 3, 0}));
}

TEST_F(UVCCameraControlTest, WrongRequestCodeSendsNothing) {
  const auto control = Control(0x9708, "fx20");
  Bytes flag = {0x01};
  XuControlQuery readCoded = Query(7, kXuGetCur, flag);
  // Passing a GET code to SetExtensionUnit, or a SET code to GetExtensionUnit, returns -1 before
  // any request is made.
  EXPECT_EQ(control->SetExtensionUnit(readCoded), -1);

  Bytes version(4, 0xEE);
  XuControlQuery writeCoded = Query(1, kXuSetCur, version);
  EXPECT_EQ(control->GetExtensionUnit(writeCoded), -1);
  // The buffer stays untouched and the bridge logs no request at all.
  EXPECT_EQ(version, Bytes(4, 0xEE));
  EXPECT_TRUE(winsim::BridgeRequests("fx20").empty());
}

// One operation of the control and the result it gives without a media source.
struct OperationCase {
  const char* name;
  const char* logged;  // the operation named in the line
  std::function<int(UVCCameraControlWin&)> call;
  int result;
};

// A one-byte SET_CUR on selector 7, the profile flag.
int XuSet(UVCCameraControlWin& control) {
  Bytes data = {1};
  XuControlQuery query = Query(7, kXuSetCur, data);
  return control.SetExtensionUnit(query);
}

// A four-byte GET_CUR on selector 1, the firmware version.
int XuGet(UVCCameraControlWin& control) {
  Bytes data(4);
  XuControlQuery query = Query(1, kXuGetCur, data);
  return control.GetExtensionUnit(query);
}

const OperationCase kOperations[] = {
    {"SetExtensionUnit", "SetGetExtensionUnit", XuSet, -1},
    {"GetExtensionUnit", "SetGetExtensionUnit", XuGet, -1},
    {"GetProcAmpProperty", "GetProcAmpProperty",
     [](UVCCameraControlWin& c) {
       long value = 0, flags = 0;
       return c.GetProcAmpProperty(VideoProcAmp_Brightness, value, flags);
     },
     E_FAIL},
    {"GetCameraControlProperty", "GetCameraControlProperty",
     [](UVCCameraControlWin& c) {
       long value = 0, flags = 0;
       return c.GetCameraControlProperty(CameraControl_Focus, value, flags);
     },
     E_FAIL},
    {"SetCameraControlProperty", "SetCameraControlProperty",
     [](UVCCameraControlWin& c) { return c.SetCameraControlProperty(CameraControl_Focus, 1, 2); }, E_FAIL},
    {"SetProcAmpProperty", "SetProcAmpProperty",
     [](UVCCameraControlWin& c) { return c.SetProcAmpProperty(VideoProcAmp_Brightness, 1, 2); }, E_FAIL},
    {"GetCameraControlRange", "GetCameraControlRange",
     [](UVCCameraControlWin& c) {
       long min, max, step, defaultValue, caps;
       return c.GetCameraControlRange(CameraControl_Focus, min, max, step, defaultValue, caps);
     },
     E_FAIL},
    {"GetProcAmpRange", "GetProcAmpRange",
     [](UVCCameraControlWin& c) {
       long min, max, step, defaultValue, caps;
       return c.GetProcAmpRange(VideoProcAmp_Brightness, min, max, step, defaultValue, caps);
     },
     E_FAIL},
};

class WithoutMediaSource : public UVCCameraControlTest, public testing::WithParamInterface<OperationCase> {};

TEST_P(WithoutMediaSource, LogsAndFails) {
  UVCCameraControlWin control(Info(0x9708));
  LogCapture log;
  EXPECT_EQ(GetParam().call(control), GetParam().result);
  const std::vector<LogLine> lines = log.Lines();
  // Exactly one line: the error, with no other output from the failing call.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ZK_LOG_LEVEL_ERROR);
  EXPECT_NE(lines[0].text.find("[UVCCameraControlWin::" + std::string(GetParam().logged) + "]["), std::string::npos);
  EXPECT_TRUE(LogCapture::EndsWith(lines[0].text, "] VideoSource is NULL")) << lines[0].text;
}

// The line is written outside the control's lock: its log callback may use the control again.
TEST_P(WithoutMediaSource, ItsLineMayUseTheControl) {
  UVCCameraControlWin control(Info(0x9708));
  LogCapture log;
  std::optional<int> inner;
  // The callback runs the same operation again on the control; that nested call must finish and
  // give the row's result, like the outer call run through Bounded.
  log.OnLine("] VideoSource is NULL", [&] { inner = GetParam().call(control); });
  EXPECT_EQ(Bounded([&] { return GetParam().call(control); }), GetParam().result);
  EXPECT_EQ(inner, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Operations, WithoutMediaSource, testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing extension-unit request: the camera, its selector's fault or a fault on its USB wire, the request, and
// that nothing is logged.
struct XuFailureCase {
  // The camera id; a fault on a property call; the operation; and an optional fault on a USB
  // request on the wire.
  const char* name;
  const char* camera;
  std::optional<FaultRule<winsim::PropertyCall>> fault;
  std::function<int(UVCCameraControlWin&)> call;
  std::optional<FaultRule<UsbRequest>> wire = std::nullopt;
};

// The wire's GET_CUR of the firmware version and SET_CUR of the profile flag (setup fields).
const auto kGetVersion = UsbRequest::Control(0xA1, 0x81, 0x0100, 0x0300);
// Matched against the wire request that XuSet produces, as kGetVersion is against XuGet's.
const auto kSetProfileFlag = UsbRequest::Control(0x21, 0x01, 0x0700, 0x0300);

FaultRule<UsbRequest> OnWire(std::function<bool(const UsbRequest&)> match, Fault fault) {
  // The fault applies to every matching request, not only the first.
  return {std::move(match), FaultSchedule::Always(), std::move(fault)};
}

FaultRule<winsim::PropertyCall> Result(uint8_t selector, HRESULT result) {
  // The selector's property call returns `result` in place of its own; per the table, even the
  // success code S_FALSE gives -1.
  return XuFault(selector, Fault::Result(result));
}

FaultRule<winsim::PropertyCall> ShortAnswer(uint8_t selector, uint32_t bytes) {
  // Applies to GETs only and answers with `bytes` bytes; 3 falls short of XuGet's 4.
  return XuFault(selector, Fault::ShortAnswer(bytes), winsim::PropertyCall::Verb::kGet);
}

// Every row must give -1 with no log line: a camera without a unit, stalls, timeouts, short
// answers, an unplug, non-S_OK results and selector 4, which the unit does not know.
const XuFailureCase kXuFailures[] = {
    {"WebcamHasNoUnit", "webcam", std::nullopt, XuGet},
    {"StalledVersionRead", "fx20", std::nullopt, XuGet, OnWire(kGetVersion, Fault::Stall())},
    {"TimedOutVersionRead", "fx20", std::nullopt, XuGet, OnWire(kGetVersion, Fault::Timeout())},
    {"ShortVersionOnTheWire", "fx20", std::nullopt, XuGet, OnWire(kGetVersion, Fault::ShortAnswer(3))},
    {"UnplugDuringASet", "fx20", std::nullopt, XuSet, OnWire(kSetProfileFlag, Fault::Unplug())},
    {"ShortAnswer", "fx20", ShortAnswer(1, 3), XuGet},
    {"SuccessCodeOnSet", "fx20", Result(7, S_FALSE), XuSet},
    {"SuccessCodeOnGet", "fx20", Result(1, S_FALSE), XuGet},
    {"Refused", "fx20", Result(7, E_ACCESSDENIED), XuSet},
    {"UnknownSelector", "fx20", std::nullopt,
     [](UVCCameraControlWin& control) {
       Bytes data(1);
       XuControlQuery query = Query(4, kXuGetCur, data);
       return control.GetExtensionUnit(query);
     }},
};

class ExtensionUnitFailure : public UVCCameraControlTest, public testing::WithParamInterface<XuFailureCase> {};

TEST_P(ExtensionUnitFailure, GivesMinusOneSilently) {
  // Faults are planned before the control is built and its source activated.
  if (GetParam().fault) PlanPropertyFaults(GetParam().camera)->Add(*GetParam().fault);
  if (GetParam().wire) testsupport::PlanUsbFaults(GetParam().camera)->Add(*GetParam().wire);
  const auto control = Control(0x9708, GetParam().camera);
  LogCapture log;
  EXPECT_EQ(GetParam().call(*control), -1);
  // Unlike the missing-source case, these failures write nothing to the log.
  EXPECT_TRUE(log.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, ExtensionUnitFailure, testing::ValuesIn(kXuFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A shut-down source fails every request with the platform's result; only the class shows that result.
TEST_F(UVCCameraControlTest, ShutDownSourceFailsEveryRequestWithThePlatformResult) {
  IMFMediaSource* source = ActivateSource("fx20");
  UVCCameraControlWin control(Info(0x9708));
  control.SetMediaSource(source);
  // The control still holds its own reference, so its source stays alive but is shut down when the
  // requests are made.
  source->Shutdown();
  source->Release();
  long value = 0, flags = 0;
  EXPECT_EQ(XuGet(control), -1);
  // The property call returns the platform's HRESULT as it stands, while the extension-unit call
  // above only gives -1.
  EXPECT_EQ(static_cast<uint32_t>(control.GetProcAmpProperty(VideoProcAmp_Brightness, value, flags)), 0xC00D3E85);
}

// Through the exports: an unplugged camera's controls fail; once closed, the camera has no control to ask.
TEST_F(UVCCameraControlTest, LostOrClosedCameraFailsItsImageControls) {
  World::Get().Update("fx20", [](winsim::SimCamera& camera) { camera.friendlyName = L"Fx20 Cam"; });  // listed alone
  // Index 0 is the one camera listed, after the rename above.
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  long value = 0, min = 0, max = 0, step = 0, defaultValue = 0;
  int flag = 0;
  ASSERT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag), 0);
  // The camera is detached while it is still open; each image call after that gives -1.
  World::Get().Detach("fx20");
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag), -1);
  EXPECT_EQ(ZkSetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_FOCUS, 1, 0), -1);
  EXPECT_EQ(ZkGetUVCImageProcessingRange(camera, ZK_UVC_IMAGE_PROPERTIES_HUE, min, max, step, defaultValue), -1);
  // Close still succeeds for a camera that was lost.
  ASSERT_EQ(ZkClose(camera), 0);
  // Capture starts only after close, so the line checked is the one from the call on the closed
  // camera.
  LogCapture log;
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag), -1);
  EXPECT_TRUE(log.Has("] Camera is not open"));
}

// Through the exports: a power loss during an extension-unit write (the bridge receives a truncated data stage)
// takes the camera off the bus; the open camera then fails as a lost device and a new discovery no longer finds it.
TEST_F(UVCCameraControlTest, PowerLossDuringAnExtensionUnitWriteLosesTheCamera) {
  World::Get().Update("fx20", [](winsim::SimCamera& camera) { camera.friendlyName = L"Fx20 Cam"; });  // listed alone
  // Once: only the first matching SET_CUR is hit, the selector-5 write made below.
  testsupport::PlanUsbFaults("fx20")->Add(
      {UsbRequest::Control(0x21, 0x01, 0x0500, 0x0300), FaultSchedule::Once(), Fault::PowerLoss(2)});
  std::vector<std::string> names;
  ASSERT_EQ(ZkDiscoverCameraDevices(names), 1);
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_EQ(ZkOpen(camera), 0);
  long value = 0;
  int flag = 0;
  // Before the fault, the export read succeeds, showing the open camera works.
  ASSERT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag), 0);

  // A second control on the same device makes the write, so the exports' camera has to notice the
  // loss.
  const auto control = Control(0x9708, "fx20");
  Bytes record = {0x00, 0x30, 0x1A, 0x00, 0x00};
  XuControlQuery write = Query(5, kXuSetCur, record);
  // The write fails, and so does the next extension-unit read.
  EXPECT_EQ(control->SetExtensionUnit(write), -1);
  EXPECT_EQ(XuGet(*control), -1);
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, value, flag), -1);
  // Discovery now finds no camera, yet closing the open camera still returns 0.
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 0);
  EXPECT_EQ(ZkClose(camera), 0);
}

// One property operation on camera "fx20" and its expected result and outputs.
struct PropertyCase {
  const char* name;
  std::function<int(UVCCameraControlWin&, std::vector<long>&)> call;
  uint32_t result;
  std::vector<long> outputs;
};

// Per the setup below, brightness 11 is past its max of 10, focus with flag 1 is rejected while
// flag 2 is accepted, and Pan is not in the list, giving 0x80070490.
const PropertyCase kProperties[] = {
    {"GetProcAmp",
     [](UVCCameraControlWin& c, std::vector<long>& out) {
       out.resize(2);
       return c.GetProcAmpProperty(VideoProcAmp_Brightness, out[0], out[1]);
     },
     0,
     {3, 2}},
    {"GetProcAmpRange",
     [](UVCCameraControlWin& c, std::vector<long>& out) {
       out.resize(5);
       return c.GetProcAmpRange(VideoProcAmp_Hue, out[0], out[1], out[2], out[3], out[4]);
     },
     0,
     {0, 100, 5, 50, 3}},
    {"SetThenGetCameraControl",
     [](UVCCameraControlWin& c, std::vector<long>& out) {
       out.resize(2);
       const int set = c.SetCameraControlProperty(CameraControl_Focus, 200, 2);
       // A failed set is returned as is, so the get runs only after a set that gave 0.
       return set != 0 ? set : c.GetCameraControlProperty(CameraControl_Focus, out[0], out[1]);
     },
     0,
     {200, 2}},
    {"GetCameraControlRange",
     [](UVCCameraControlWin& c, std::vector<long>& out) {
       out.resize(5);
       return c.GetCameraControlRange(CameraControl_Focus, out[0], out[1], out[2], out[3], out[4]);
     },
     0,
     {0, 255, 1, 8, 2}},
    {"SetOutOfRange",
     [](UVCCameraControlWin& c, std::vector<long>&) { return c.SetProcAmpProperty(VideoProcAmp_Brightness, 11, 2); },
     0x80070057,
     {}},
    {"SetFlagNotInCaps",
     [](UVCCameraControlWin& c, std::vector<long>&) { return c.SetCameraControlProperty(CameraControl_Focus, 1, 1); },
     0x80070057,
     {}},
    {"Unsupported",
     [](UVCCameraControlWin& c, std::vector<long>&) {
       long value = 0, flags = 0;
       // Pan is absent from the camera's control list.
       return c.GetCameraControlProperty(CameraControl_Pan, value, flags);
     },
     0x80070490,
     {}},
    {"SuccessCodePassesThrough",
     [](UVCCameraControlWin& c, std::vector<long>&) { return c.SetProcAmpProperty(VideoProcAmp_Gain, 5, 2); },
     1,
     {}},
};

class PropertyOperation : public UVCCameraControlTest, public testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyOperation, PassesThePlatformResultThrough) {
  // Brightness -10..10 with value 3, hue 0..100 step 5 default 50 caps 3, gain up to 9, focus
  // 0..255 default 8.
  World::Get().Update("fx20", [](winsim::SimCamera& camera) {
    camera.procAmp = {{.property = VideoProcAmp_Brightness, .min = -10, .max = 10, .defaultValue = 0, .value = 3},
                      {.property = VideoProcAmp_Hue, .min = 0, .max = 100, .step = 5, .defaultValue = 50, .caps = 3},
                      {.property = VideoProcAmp_Gain, .max = 9}};
    camera.cameraControl = {{.property = CameraControl_Focus, .min = 0, .max = 255, .defaultValue = 8}};
  });
  // Every gain set returns S_FALSE, which the control must pass through as 1.
  PlanPropertyFaults("fx20")->Add({winsim::PropertyCall::Of(winsim::PropertyCall::Set::kProcAmp, VideoProcAmp_Gain),
                                   FaultSchedule::Always(), Fault::Result(S_FALSE)});
  const auto control = Control(0x9708, "fx20");
  LogCapture log;
  std::vector<long> outputs;
  EXPECT_EQ(static_cast<uint32_t>(GetParam().call(*control, outputs)), GetParam().result);
  if (!GetParam().outputs.empty()) {
    EXPECT_EQ(outputs, GetParam().outputs);
  }
  // Neither successes nor platform failures write any log line.
  EXPECT_TRUE(log.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, PropertyOperation, testing::ValuesIn(kProperties),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UVCCameraControlTest, HoldsOneReferenceToTheCurrentSource) {
  IMFMediaSource* first = ActivateSource("fx20");
  IMFMediaSource* second = ActivateSource("fx3");
  const ULONG firstAlone = Count(first), secondAlone = Count(second);
  {
    UVCCameraControlWin control(Info(0x9708));
    control.SetMediaSource(first);
    // Taking a source adds one reference to it.
    EXPECT_EQ(Count(first), firstAlone + 1);
    control.SetMediaSource(second);
    // Replacing the source drops the reference on the old one and adds one to the new one.
    EXPECT_EQ(Count(first), firstAlone);
    EXPECT_EQ(Count(second), secondAlone + 1);
  }
  // Destroying the control drops its reference on the source it held last.
  EXPECT_EQ(Count(second), secondAlone);
  first->Release();
  second->Release();
}

// A request parks inside the device; meanwhile the control mutex is held, so a second thread's request to the
// same selector is served only afterwards and reads what the first one wrote.
TEST_F(UVCCameraControlTest, RequestsOfTwoThreadsAreServedOneAfterTheOther) {
  const auto gate = std::make_shared<winsim::RequestGate>();
  // Any selector-12 request parks inside the device until the gate opens.
  PlanPropertyFaults("fx20")->Add(XuFault(12, Fault::Hang(gate)));
  const auto control = Control(0x9708, "fx20");

  Bytes written = {0x01};
  int setResult = -2;
  std::thread writer([&] {
    XuControlQuery query = Query(12, kXuSetCur, written);
    setResult = control->SetExtensionUnit(query);
  });
  // Waits until the writer's request is parked, so the mutex is checked while a platform call is
  // in progress.
  const bool parked = gate->WaitArrivals(1, std::chrono::seconds(10));
  const bool free = control->ControlMutex().try_lock();
  // Unlocking at once if the lock was won keeps both threads from blocking on it later.
  if (free) control->ControlMutex().unlock();
  EXPECT_TRUE(parked);
  EXPECT_FALSE(free) << "held around the platform calls";

  Bytes read = {0xEE};
  int getResult = -2;
  // The reader starts while the writer is still parked and must wait for the mutex.
  std::thread reader([&] {
    XuControlQuery query = Query(12, kXuGetCur, read);
    getResult = control->GetExtensionUnit(query);
  });
  // Opening the gate lets the parked write finish and release the mutex, and only then can the
  // reader's request run.
  gate->Open();
  writer.join();
  reader.join();
  EXPECT_EQ(setResult, 0);
  EXPECT_EQ(getResult, 0);
  // Reading back 0x01 shows the reader was served after the writer's value was stored.
  EXPECT_EQ(read, Bytes{0x01});
}

}  // namespace
