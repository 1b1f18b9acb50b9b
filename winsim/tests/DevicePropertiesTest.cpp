// The ProcAmp and camera-control interfaces of a media source, and every device request once the device is gone.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <ks.h>
#include <ksproxy.h>
#include <mferror.h>
#include <strmif.h>
#include <vidcap.h>
#include <testsupport/SimWorld.h>
#include <winsim/World.h>

#include "ComRef.h"
#include "MediaSource.h"

namespace {

using winsim::ComRef;
using winsim::MediaSource;
using winsim::SimProperty;
using winsim::World;

// Asks the source itself for the interface and adopts the pointer, so the returned ComRef takes
// over the reference that QueryInterface added. A failed query is only a nonfatal expectation, so
// the caller carries on with whatever was written to object, which is null if nothing was.
template <class Interface>
ComRef<Interface> Query(MediaSource* source, REFIID iid) {
  Interface* object = nullptr;
  EXPECT_EQ(source->QueryInterface(iid, reinterpret_cast<void**>(&object)), S_OK);
  return ComRef<Interface>::Adopt(object);
}

// Brightness manual only in -10..10; Hue automatic or manual in 0..100 step 5, set to automatic.
winsim::SimCamera Camera() {
  winsim::SimCamera camera;
  camera.id = "cam";
  camera.pid = 0x9708;
  // Brightness sets no caps or flags, so it keeps the SimProperty defaults; the Set rows below
  // accept it with the manual flag 2 and refuse the automatic flag 1. Hue's caps 3 allows both
  // automatic and manual, and its flags 1 starts it in automatic mode.
  camera.procAmp = {{.property = VideoProcAmp_Brightness, .min = -10, .max = 10, .defaultValue = 1, .value = 3},
                    {.property = VideoProcAmp_Hue,
                     .min = 0,
                     .max = 100,
                     .step = 5,
                     .defaultValue = 50,
                     .caps = 3,
                     .value = 40,
                     .flags = 1}};
  // Step and caps are left to their defaults, which the range test expects to read back as step 1
  // and caps 2.
  camera.cameraControl = {{.property = CameraControl_Focus, .min = 0, .max = 255, .defaultValue = 8, .value = 8}};
  // A default extension unit description is enough for the node-creation request in the gone
  // cases, which asks for node 2.
  camera.extensionUnit = winsim::SimExtensionUnit{};
  return camera;
}

// Every test starts from a world that holds only "cam" and has one media source over it.
class DeviceProperties : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing first matters because values written through Set are stored in the world's camera,
    // so an earlier test's writes would otherwise be seen here.
    World::Get().Clear();
    World::Get().Attach(Camera());
    source_ = NewSource();
  }
  // Clearing again on teardown keeps this suite's camera, faults and gates out of later suites
  // that share the World singleton.
  void TearDown() override { World::Get().Clear(); }

  // Each call builds a separate MediaSource over the same world device, so two sources see one set
  // of stored property values.
  static ComRef<MediaSource> NewSource() {
    return ComRef<MediaSource>::Adopt(new MediaSource(World::Get().Device("cam")));
  }

  ComRef<MediaSource> source_;
};

// Every number is read straight from the tables that Camera() builds. For Hue that is 0..100, step
// 5, default 50, caps 3, current value 40 and automatic flag 1.
TEST_F(DeviceProperties, RangeAndCurrentSettingAreTheTables) {
  const auto amp = Query<IAMVideoProcAmp>(source_.Get(), IID_IAMVideoProcAmp);
  long min = 0, max = 0, step = 0, defaultValue = 0, caps = 0, value = 0, flags = 0;
  ASSERT_EQ(amp->GetRange(VideoProcAmp_Hue, &min, &max, &step, &defaultValue, &caps), S_OK);
  EXPECT_EQ((std::vector<long>{min, max, step, defaultValue, caps}), (std::vector<long>{0, 100, 5, 50, 3}));
  ASSERT_EQ(amp->Get(VideoProcAmp_Hue, &value, &flags), S_OK);
  EXPECT_EQ((std::pair{value, flags}), (std::pair{40L, 1L}));

  const auto control = Query<IAMCameraControl>(source_.Get(), IID_IAMCameraControl);
  ASSERT_EQ(control->GetRange(CameraControl_Focus, &min, &max, &step, &defaultValue, &caps), S_OK);
  // Focus leaves step and caps unset in Camera(), so the expected 1 and 2 are the table defaults.
  EXPECT_EQ((std::vector<long>{min, max, step, defaultValue, caps}), (std::vector<long>{0, 255, 1, 8, 2}));
}

struct SetCase {
  const char* name;
  long property;
  long value;
  long flags;
  // HRESULT returned by a fault rule that strikes every ProcAmp set of Brightness; S_OK lets the
  // request succeed normally.
  HRESULT fault;
  // Compared as uint32_t so that rows can give the code in hex without signed conversions.
  uint32_t expected;
  int32_t storedValue;  // Brightness afterwards
};

class PropertySet : public DeviceProperties, public testing::WithParamInterface<SetCase> {};

TEST_P(PropertySet, ChecksRangeAndCapabilities) {
  const SetCase& row = GetParam();
  // The property id is taken from the world's table and widened to the uint32_t that PropertyCall
  // keys on.
  const auto brightness = static_cast<uint32_t>(World::Get().Find("cam")->procAmp[0].property);
  // The rule is installed before the interface is queried and holds for every call, so each row's
  // set meets the fault whenever it reaches the device.
  testsupport::PlanPropertyFaults("cam")->Add(
      {winsim::PropertyCall::Of(winsim::PropertyCall::Set::kProcAmp, brightness), winsim::FaultSchedule::Always(),
       winsim::Fault::Result(row.fault)});
  const auto amp = Query<IAMVideoProcAmp>(source_.Get(), IID_IAMVideoProcAmp);
  EXPECT_EQ(static_cast<uint32_t>(amp->Set(row.property, row.value, row.flags)), row.expected);
  // The world's value tells whether the write reached the device; 3 is the value Camera() starts
  // with, so a refused set leaves it unchanged.
  EXPECT_EQ(World::Get().Find("cam")->procAmp[0].value, row.storedValue);
}

// Traced rows: -10 is exactly min, so with manual flag 2 it is stored. Values 11 and -11 fall
// outside -10..10, and flag 1 is missing from Brightness's caps. Flags 0 and 3 are also refused
// with E_INVALIDARG, so exactly one mode bit is needed. Gain is absent from the table, giving the
// not-found code 0x80070490. A fault returning S_FALSE still stores 7 and passes the 1 through.
// E_ACCESSDENIED is returned as is and leaves 3.
INSTANTIATE_TEST_SUITE_P(Values, PropertySet,
                         testing::Values(SetCase{"InRange", VideoProcAmp_Brightness, -10, 2, S_OK, 0, -10},
                                         SetCase{"AboveMax", VideoProcAmp_Brightness, 11, 2, S_OK, 0x80070057, 3},
                                         SetCase{"BelowMin", VideoProcAmp_Brightness, -11, 2, S_OK, 0x80070057, 3},
                                         SetCase{"AutoNotInCaps", VideoProcAmp_Brightness, 5, 1, S_OK, 0x80070057, 3},
                                         SetCase{"NoFlag", VideoProcAmp_Brightness, 5, 0, S_OK, 0x80070057, 3},
                                         SetCase{"BothFlags", VideoProcAmp_Brightness, 5, 3, S_OK, 0x80070057, 3},
                                         SetCase{"Unsupported", VideoProcAmp_Gain, 5, 2, S_OK, 0x80070490, 3},
                                         SetCase{"SuccessCodeOfAFault", VideoProcAmp_Brightness, 7, 2, S_FALSE, 1, 7},
                                         SetCase{"RefusedByAFault", VideoProcAmp_Brightness, 7, 2, E_ACCESSDENIED,
                                                 0x80070005, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AutomaticCase {
  const char* name;
  long value;  // sent with the automatic flag
};

class AutomaticSet : public DeviceProperties, public testing::WithParamInterface<AutomaticCase> {};

// Hue first goes to manual 60, a value different from its initial 40. The automatic set then
// leaves it at 60 for every row, including 1000 and -5 outside 0..100. This shows that a set with
// the automatic flag neither range-checks nor stores its value.
TEST_P(AutomaticSet, SwitchesToAutomaticAndKeepsTheDevicesValue) {
  const auto amp = Query<IAMVideoProcAmp>(source_.Get(), IID_IAMVideoProcAmp);
  ASSERT_EQ(amp->Set(VideoProcAmp_Hue, 60, 2), S_OK);
  EXPECT_EQ(amp->Set(VideoProcAmp_Hue, GetParam().value, 1), S_OK);
  long value = 0, flags = 0;
  ASSERT_EQ(amp->Get(VideoProcAmp_Hue, &value, &flags), S_OK);
  EXPECT_EQ((std::pair{value, flags}), (std::pair{60L, 1L}));
}

INSTANTIATE_TEST_SUITE_P(Values, AutomaticSet,
                         testing::Values(AutomaticCase{"InRange", 80}, AutomaticCase{"AboveMax", 1000},
                                         AutomaticCase{"BelowMin", -5}),
                         [](const auto& info) { return std::string(info.param.name); });

// COM identity rules for the one object that backs the source. Every listed interface answers
// IUnknown with the same pointer and leads back to the source's own IMFMediaSource. Each one also
// reaches every other listed interface, and refuses IKsControl.
TEST_F(DeviceProperties, SourceAndItsInterfaceObjectsAreOneComObject) {
  const IID* const interfaces[] = {&IID_IMFMediaSource, &IID_IKsTopologyInfo, &IID_IAMVideoProcAmp,
                                   &IID_IAMCameraControl};
  const auto identity = Query<IUnknown>(source_.Get(), IID_IUnknown);
  for (const IID* iid : interfaces) {
    const auto part = Query<IUnknown>(source_.Get(), *iid);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The temporary ComRef lives until the end of the full expression, so the comparison happens
    // before its release.
    EXPECT_EQ(ComRef<IUnknown>::Adopt(unknown).Get(), identity.Get());
    IMFMediaSource* back = nullptr;
    ASSERT_EQ(part->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&back)), S_OK);
    // The static_cast picks the IMFMediaSource base of MediaSource, because only pointers to the
    // same base subobject compare equal.
    EXPECT_EQ(ComRef<IMFMediaSource>::Adopt(back).Get(), static_cast<IMFMediaSource*>(source_.Get()));
    for (const IID* other : interfaces) {
      void* object = nullptr;
      EXPECT_EQ(part->QueryInterface(*other, &object), S_OK);
      // The raw pointer is not wrapped, so the reference that QueryInterface added is released by
      // hand.
      if (object != nullptr) static_cast<IUnknown*>(object)->Release();
    }
    // Seeded with a non-null value to prove that a refused query writes nullptr to the out
    // pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(part->QueryInterface(IID_IKsControl, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(DeviceProperties, SetChangesWhatGetAnswersOnEveryInterface) {
  const auto control = Query<IAMCameraControl>(source_.Get(), IID_IAMCameraControl);
  // 200 lies within Focus's 0..255 and uses manual flag 2.
  ASSERT_EQ(control->Set(CameraControl_Focus, 200, 2), S_OK);
  long value = 0, flags = 0;
  // A second, separate source reads the 200, so the value lives in the world's device and not in
  // the first source. The temporary source ComRef dies at the end of this statement, while again
  // keeps the reference its own query took.
  const auto again = Query<IAMCameraControl>(NewSource().Get(), IID_IAMCameraControl);
  ASSERT_EQ(again->Get(CameraControl_Focus, &value, &flags), S_OK);
  EXPECT_EQ(value, 200);
  // Exposure is not in this camera's table, so Get answers the not-found code 0x80070490 just as
  // Set does for an unknown ProcAmp property.
  EXPECT_EQ(control->Get(CameraControl_Exposure, &value, &flags), static_cast<HRESULT>(0x80070490));
}

// A default-constructed SimCamera must come with both tables filled. Each entry keeps min <=
// default <= max, starts with value equal to default, and has current flags that overlap its caps.
TEST(DefaultTables, EveryCameraHasProcAmpAndCameraControl) {
  const winsim::SimCamera camera;
  ASSERT_FALSE(camera.procAmp.empty());
  ASSERT_FALSE(camera.cameraControl.empty());
  for (const auto* table : {&camera.procAmp, &camera.cameraControl}) {
    for (const SimProperty& property : *table) {
      EXPECT_LE(property.min, property.defaultValue) << property.property;
      EXPECT_LE(property.defaultValue, property.max) << property.property;
      EXPECT_EQ(property.value, property.defaultValue) << property.property;
      // The property id is streamed so that a failure names the entry that broke the rule.
      EXPECT_NE(property.caps & property.flags, 0) << property.property;
    }
  }
}

// One device request of each interface through a fresh media source of "cam".
struct GoneCase {
  const char* name;
  std::function<HRESULT(MediaSource*)> request;
};

// Node 2 is the extension unit node, as the topology tests also use. The node is stored even when
// creation fails, so the caller's ComRef releases whatever was returned, and the HRESULT is handed
// back for the caller to check.
HRESULT CreateExtensionUnitNode(MediaSource* source, ComRef<IKsControl>& node) {
  const auto topology = Query<IKsTopologyInfo>(source, IID_IKsTopologyInfo);
  IKsControl* raw = nullptr;
  const HRESULT hr = topology->CreateNodeInstance(2, IID_IKsControl, reinterpret_cast<void**>(&raw));
  node = ComRef<IKsControl>::Adopt(raw);
  return hr;
}

// The first entry creates a node; the others are property requests, and HeldProperty relies on
// that order when it skips the first entry.
const GoneCase kGoneCases[] = {
    {"NodeInstance",
     [](MediaSource* source) {
       ComRef<IKsControl> node;
       return CreateExtensionUnitNode(source, node);
     }},
    {"ProcAmpGet",
     [](MediaSource* source) {
       long value = 0, flags = 0;
       return Query<IAMVideoProcAmp>(source, IID_IAMVideoProcAmp)->Get(VideoProcAmp_Brightness, &value, &flags);
     }},
    {"CameraControlSet",
     [](MediaSource* source) {
       return Query<IAMCameraControl>(source, IID_IAMCameraControl)->Set(CameraControl_Focus, 1, 2);
     }},
    {"CameraControlRange",
     [](MediaSource* source) {
       // The outputs stay uninitialized because only the returned HRESULT is checked.
       long min, max, step, defaultValue, caps;
       return Query<IAMCameraControl>(source, IID_IAMCameraControl)
           ->GetRange(CameraControl_Focus, &min, &max, &step, &defaultValue, &caps);
     }},
};

class DeviceGone : public DeviceProperties, public testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGone, DetachedCameraIsInvalidated) {
  World::Get().Detach("cam");
  // After Detach, every request through a source made earlier fails with 0xC00D3EA2, the Media
  // Foundation code for an invalidated capture device.
  EXPECT_EQ(static_cast<uint32_t>(GetParam().request(source_.Get())), 0xC00D3EA2u);
}

TEST_P(DeviceGone, ShutDownSourceRefuses) {
  // Query inside the request still expects S_OK, so QueryInterface keeps working after Shutdown
  // while device requests answer MF_E_SHUTDOWN.
  source_->Shutdown();
  EXPECT_EQ(static_cast<uint32_t>(GetParam().request(source_.Get())), 0xC00D3E85u);
}

INSTANTIATE_TEST_SUITE_P(Requests, DeviceGone, testing::ValuesIn(kGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HeldProperty : public DeviceProperties, public testing::WithParamInterface<GoneCase> {};

TEST_P(HeldProperty, WaitsAtTheGateUntilItOpens) {
  auto gate = std::make_shared<winsim::RequestGate>();
  // The gate is installed on the world's description of the camera, so the source's property
  // requests wait at it.
  World::Get().Update("cam", [&](winsim::SimCamera& camera) { camera.propertyGate = gate; });
  std::atomic<bool> answered{false};
  // The request blocks at the gate, so it runs on its own thread; answered is atomic because that
  // thread writes it while the test thread reads it.
  std::thread request([&] {
    EXPECT_EQ(GetParam().request(source_.Get()), S_OK);
    answered = true;
  });
  // Waits up to five seconds for the request to arrive at the gate, which fails the test instead
  // of hanging if it never does.
  ASSERT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(5)));
  // The short pause gives a request that wrongly ignored the gate time to finish, so the check
  // that follows would catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(answered);
  gate->Open();
  // Joining before the last check makes the thread's write to answered visible and keeps the
  // lambda's references to this test valid.
  request.join();
  EXPECT_TRUE(answered);
}

// Skips the node-creation entry, so only the property requests are held at the gate.
INSTANTIATE_TEST_SUITE_P(Requests, HeldProperty, testing::ValuesIn(std::begin(kGoneCases) + 1, std::end(kGoneCases)),
                         [](const auto& info) { return std::string(info.param.name); });

// A node created while the camera is attached must fail with the invalidated-device code once it
// is detached, rather than still reaching the unit.
TEST_F(DeviceProperties, NodeMadeBeforeTheUnplugFailsAfterIt) {
  ComRef<IKsControl> node;
  ASSERT_EQ(CreateExtensionUnitNode(source_.Get(), node), S_OK);
  World::Get().Detach("cam");
  const GUID fx20 = {0x2C7B9C4D, 0xCCC2, 0x47DA, {0x82, 0xF2, 0x7F, 0x7A, 0x26, 0x3A, 0x49, 0xC2}};
  // Property set fx20, id 1 and flags GET|TOPOLOGY, addressed to node 2 with Reserved 0. This is
  // the same version read that the extension unit tests answer with 4 bytes.
  KSP_NODE property{{fx20, 1, 0x10000001}, 2, 0};
  uint8_t version[4] = {};
  ULONG returned = 0;
  EXPECT_EQ(static_cast<uint32_t>(node->KsProperty(&property.Property, sizeof property, version, 4, &returned)),
            0xC00D3EA2u);
}

}  // namespace
