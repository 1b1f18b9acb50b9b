// Discovery, camera creation, the device getters, the guards and the route exports, through the exports.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <testsupport/SimWorld.h>
#include <winsim/PlatformCalls.h>
#include <winsim/World.h>

#include "core/ZkCameraManagerWin.h"
#include "exports/CameraGuards.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

// Builds a camera with vendor 0x04B4 and the given product id. Its USB port is one more than the
// number of cameras already attached when it is built. In the discovery test, camera A is built
// before anything is attached and gets port 1. B is built after A is attached and gets port 2.
winsim::SimCamera Camera(const std::string& id, const std::wstring& name, uint16_t pid, const std::string& serial) {
  winsim::SimCamera camera = winsim::MakeCamera(id, name, 0x04B4, pid);  // ids upper case, as the platform's
  // Widens the serial byte by byte, each char becoming one wide char, so only ASCII serials come
  // through unchanged.
  camera.serial = std::wstring(serial.begin(), serial.end());
  camera.usb.port = static_cast<int>(winsim::World::Get().Cameras().size()) + 1;
  return camera;
}

// Each test runs in a process of its own: the manager reads this configuration at its first use.
class CameraManager : public testing::Test {
 protected:
  // The variable must be set before any export runs, since the manager reads its configuration at
  // its first use. The written file lists "SimCam UA" under UCA and "SimCam UB" under UCB; the
  // getter test shows "SimCam UA100" classed as UCA.
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    // Clears the simulated world so that no camera attached by another test shows up in discovery;
    // TearDown clears it again on the way out.
    winsim::World::Get().Clear();
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  // The folder the configuration variable points at; the route tests also make their paths under
  // it.
  TempDir config_;
};

// One DisplayName row: the product type, serial and pid put into a device record, and the name
// expected back.
struct NameCase {
  const char* name;
  ZK_CAMERA_PRODUCT_TYPE productType;
  std::string serial;
  uint16_t pid;
  std::string displayName;
};

// Plain parameterized suite: DisplayName is a free function and needs no world or configuration.
class DisplayNames : public testing::TestWithParam<NameCase> {};

// Only the device name, product type, serial and pid are set; everything else stays
// value-initialized, so the rows show the name depending on those four alone.
TEST_P(DisplayNames, SuffixTheSerialOfFamilyCameras) {
  ZkDeviceInfo info{};
  info.deviceName = "Cam";
  info.productType = GetParam().productType;
  info.serialNumber = GetParam().serial;
  info.pid = GetParam().pid;
  EXPECT_EQ(DisplayName(info), GetParam().displayName);
}

// The rows trace the suffix rule: "AB12345678" on UCA gives "Cam-45678", the last five characters.
// "A1B2C" is exactly five and is kept whole. A four-character serial, a dash, an ampersand or a
// non-ASCII byte gives the bare name, as do a generic camera and the pids 0x00E1 and 0x9708. The
// non-ASCII literal is split so that the hex escape does not swallow the digits 1, 2 and 3 after
// it.
INSTANTIATE_TEST_SUITE_P(
    Serials, DisplayNames,
    testing::Values(NameCase{"FamilyWithGoodSerial", ZK_CAMERA_PRODUCT_TYPE_UCA, "AB12345678", 0x00F3, "Cam-45678"},
                    NameCase{"FiveCharacters", ZK_CAMERA_PRODUCT_TYPE_UCB, "A1B2C", 0x00C3, "Cam-A1B2C"},
                    NameCase{"Generic", ZK_CAMERA_PRODUCT_TYPE_GENERIC, "AB12345678", 0x00F3, "Cam"},
                    NameCase{"FourCharacters", ZK_CAMERA_PRODUCT_TYPE_UCA, "A123", 0x00F3, "Cam"},
                    NameCase{"Dash", ZK_CAMERA_PRODUCT_TYPE_UCA, "AB-12345", 0x00F3, "Cam"},
                    NameCase{"Ampersand", ZK_CAMERA_PRODUCT_TYPE_UCA, "6&1234&0", 0x00F3, "Cam"},
                    NameCase{"NonAsciiByte", ZK_CAMERA_PRODUCT_TYPE_UCA,
                             "AB\xC3\xA9"
                             "123",
                             0x00F3, "Cam"},
                    NameCase{"FX20Bridge", ZK_CAMERA_PRODUCT_TYPE_UCB, "AB12345678", 0x00E1, "Cam"},
                    NameCase{"FX20Camera", ZK_CAMERA_PRODUCT_TYPE_UCB, "AB12345678", 0x9708, "Cam"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Camera A is a family camera, so it is listed as "SimCam UA100-A0001", the last five characters
// of "UA100A0001" added. The webcam's product is not in the configuration, so it keeps its bare
// name.
TEST_F(CameraManager, DiscoveryListsDisplayNamesAndLocations) {
  winsim::SimCamera uca = Camera("A", L"SimCam UA100", 0x00F3, "UA100A0001");
  uca.locationPath = L"PCIROOT(0)#USB(1)";
  winsim::World::Get().Attach(uca);
  winsim::World::Get().Attach(Camera("B", L"Webcam", 0x1234, "SERIAL0002"));
  // The "stale" entry shows that discovery replaces the list rather than appending to it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"SimCam UA100-A0001", "Webcam"}));
  std::vector<std::pair<std::string, std::string>> located;
  EXPECT_EQ(ZkDiscoverCameraDevicesWithLocation(located), 2);
  EXPECT_EQ(located[0], (std::pair<std::string, std::string>{"SimCam UA100-A0001", "PCIROOT(0)#USB(1)"}));
  // The webcam was attached without a location path and is reported with an empty one rather than
  // being left out.
  EXPECT_EQ(located[1].second, "");
}

// With one camera, both -1 and 1, the size itself, are out of range: each gives an empty pointer
// and a line naming the index and the size.
TEST_F(CameraManager, IndexOutOfRangeGivesNoCamera) {
  winsim::World::Get().Attach(Camera("A", L"SimCam UA100", 0x00F3, "UA100A0001"));
  LogCapture capture;
  EXPECT_EQ(ZkInitialCameraDevice(-1), nullptr);
  EXPECT_EQ(ZkInitialCameraDevice(1), nullptr);
  EXPECT_TRUE(capture.Has("Device index out of range: -1, size: 1"));
  EXPECT_TRUE(capture.Has("Device index out of range: 1, size: 1"));
}

// A log callback that discovers while the manager is taken, by its own thread (a line written under it) or by
// another that waits for the log: the discovery answers -1 at once rather than wait for a holder that waits for it.
struct DiscoveryInCallbackRow {
  const char* name;
  // False: the callback runs on the thread that holds the manager. True: it runs on a second
  // thread while the holder waits to write its line.
  bool anotherThread;
};

class DiscoveryInALogCallback : public CameraManager, public testing::WithParamInterface<DiscoveryInCallbackRow> {};

// Index 5 is out of range with one camera attached, so the holder always ends by logging the
// out-of-range line while it still holds the manager.
TEST_P(DiscoveryInALogCallback, IsRefusedWhileTheManagerIsTaken) {
  winsim::World::Get().Attach(Camera("A", L"SimCam UA100", 0x00F3, "UA100A0001"));
  LogCapture capture;
  // Left empty until the discovery runs, so a callback that never fired fails the check rather
  // than passing as -1.
  std::optional<int> discovered;
  std::future<std::shared_ptr<ZkCamera>> holder;
  const auto discover = [&] {
    std::vector<std::string> names;
    discovered = ZkDiscoverCameraDevices(names);
  };
  if (GetParam().anotherThread) {
    capture.OnLine("ZkOpen: Invalid Camera Pointer", [&] {
      winsim::ResetPlatformCallCounts();
      // Counts are reset here so that the first MFEnumDeviceSources seen below must come from this
      // holder's enumeration.
      holder = std::async(std::launch::async, [] { return ZkInitialCameraDevice(5); });
      while (winsim::PlatformCallCounts().count("MFEnumDeviceSources") == 0) std::this_thread::yield();
      discover();  // the holder is enumerating under the manager, and then writes its line
    });
  } else {
    capture.OnLine("Device index out of range: 5, size: 1", discover);
  }
  // The scenario runs off the main thread so that a mutual wait can be bounded and reported
  // instead of hanging the suite.
  std::future<void> run = std::async(std::launch::async, [&] {
    if (GetParam().anotherThread) {
      ZkOpen(nullptr);
    } else {
      // A deferred task runs inside wait() on this same thread, so the log callback fires on the
      // thread that took the manager.
      holder = std::async(std::launch::deferred, [] { return ZkInitialCameraDevice(5); });
      holder.wait();
    }
  });
  // std::_Exit skips destructors. A future from std::async blocks in its destructor, so a normal
  // exit would wait on the stuck threads.
  if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "the discovery and the manager's holder wait for each other\n");
    std::_Exit(1);
  }
  // The refusal is -1 at once. The holder still ends with an empty pointer, and a later discovery
  // counting one camera shows the manager was released.
  EXPECT_EQ(discovered, -1);
  EXPECT_EQ(holder.get(), nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 1) << "the manager is free again";
}

INSTANTIATE_TEST_SUITE_P(Holders, DiscoveryInALogCallback,
                         testing::Values(DiscoveryInCallbackRow{"ItsOwnThread", false},
                                         DiscoveryInCallbackRow{"AnotherThread", true}),
                         [](const testing::TestParamInfo<DiscoveryInCallbackRow>& info) { return info.param.name; });

// The nameless device is not listed, so index 0 is camera B while the platform's own list still
// has A first. Every call on the handle must reach B.
TEST_F(CameraManager, CameraKeepsItsOwnDeviceAcrossAnIndexGap) {
  winsim::SimCamera nameless = Camera("A", L"", 0x00F3, "UA100A0001");
  // Resetting removes the name altogether, where Camera had set it to an empty string.
  nameless.friendlyName.reset();
  winsim::World::Get().Attach(nameless);
  winsim::World::Get().Attach(Camera("B", L"SimCam UB100", 0x00C3, "UB100B0002"));
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_NE(camera, nullptr);
  std::string name;
  EXPECT_EQ(ZkGetDeviceName(camera, name), 0);
  EXPECT_EQ(name, "SimCam UB100");
  EXPECT_EQ(ZkOpen(camera), 0) << "the camera activates its own device, not the one at list position 0";
  EXPECT_EQ(ZkClose(camera), 0);
}

// Speed value 2 with v2Flags set is reported as SUPER; the OwnPortSpeed rows, which leave the
// flags alone, report 2 as HIGH.
TEST_F(CameraManager, DeviceGettersReadTheRecord) {
  winsim::SimCamera camera = Camera("A", L"SimCam UA100", 0x00F3, "UA100A0001");
  camera.usb.speed = 2;
  camera.usb.v2Flags = 1;
  winsim::World::Get().Attach(camera);
  std::shared_ptr<ZkCamera> handle = ZkInitialCameraDevice(0);
  ASSERT_NE(handle, nullptr);
  // Each output starts at a value other than the expected one, so every check proves the getter
  // wrote it.
  ZK_CAMERA_INTERFACE_TYPE interfaceType = ZK_CAMERA_INTERFACE_TYPE_ETHERNET;
  ZK_CAMERA_PRODUCT_TYPE productType = ZK_CAMERA_PRODUCT_TYPE_NONE;
  ZK_USB_DEVICE_SPEED speed = ZK_USB_DEVICE_SPEED_UNKNOWN;
  std::string path, hardwareId;
  EXPECT_EQ(ZkGetDeviceInterfaceType(handle, interfaceType), 0);
  EXPECT_EQ(interfaceType, ZK_CAMERA_INTERFACE_TYPE_USB);
  EXPECT_EQ(ZkGetDeviceProductType(handle, productType), 0);
  EXPECT_EQ(productType, ZK_CAMERA_PRODUCT_TYPE_UCA);
  EXPECT_EQ(ZkGetDevicePath(handle, path), 0);
  // The path begins with the vendor and product ids in lower case, and the hardware ID is that
  // "vid_…&pid_…" part of it.
  EXPECT_EQ(path.rfind("\\\\?\\usb#vid_04b4&pid_00f3", 0), 0u);
  EXPECT_EQ(ZkGetHardwareID(handle, hardwareId), 0);
  EXPECT_EQ(hardwareId, "vid_04b4&pid_00f3");
  EXPECT_EQ(ZkGetUSBDeviceSpeed(handle, speed), 0);
  EXPECT_EQ(speed, ZK_USB_DEVICE_SPEED_SUPER);
  EXPECT_EQ(ZkIsZelkorCamera(handle), 0);
}

// Cameras of one vid and pid at their USB places; a place with a location path reports it as the platform does.
struct SpeedPlace {
  // Where the camera sits: the chain of hub ports, its port on the last hub, and the raw speed
  // value that port reports.
  winsim::UsbPlacement usb;
  std::optional<winsim::UsbPlacement> pathNames;  // the place the location path names; none: no path
};

struct OwnSpeedRow {
  const char* name;
  std::vector<SpeedPlace> places;
  std::vector<ZK_USB_DEVICE_SPEED> speeds;  // of the cameras in attach order
};

class OwnPortSpeed : public CameraManager, public testing::WithParamInterface<OwnSpeedRow> {};

// All cameras share pid and name, so only their placement tells them apart. In NoLocationPaths
// both report FULL, the speed of port 2, the last port met. In AloneWithAnotherPlaceInItsPath the
// path names hub 3 port 2, which matches nothing, so the only port met decides.
TEST_P(OwnPortSpeed, FollowsTheLocationPath) {
  for (std::size_t i = 0; i < GetParam().places.size(); ++i) {
    // Camera ids follow attach order: index 0 is "A", 1 is "B".
    const std::string id(1, static_cast<char>('A' + i));
    winsim::SimCamera camera = Camera(id, L"Webcam", 0x00F3, "SN" + id);
    // Overwrites the port Camera derived from the attach count with the row's own placement.
    camera.usb = GetParam().places[i].usb;
    if (const auto& named = GetParam().places[i].pathNames) camera.locationPath = testsupport::LocationPathOf(*named);
    winsim::World::Get().Attach(camera);
  }
  // Walks the expected speeds rather than the places; every row gives as many of one as of the
  // other.
  for (std::size_t i = 0; i < GetParam().speeds.size(); ++i) {
    const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(static_cast<int>(i));
    ZK_USB_DEVICE_SPEED speed = ZK_USB_DEVICE_SPEED_UNKNOWN;
    EXPECT_EQ(ZkGetUSBDeviceSpeed(camera, speed), 0);
    EXPECT_EQ(speed, GetParam().speeds[i]) << "camera " << i;
  }
}

winsim::UsbPlacement Place(std::vector<int> hubPorts, int port, uint8_t speed) {
  winsim::UsbPlacement usb;
  usb.hubPorts = std::move(hubPorts);
  usb.port = port;
  usb.speed = speed;
  return usb;
}

// A location path naming the camera's own place, as the platform reports it.
SpeedPlace Located(std::vector<int> hubPorts, int port, uint8_t speed) {
  const winsim::UsbPlacement usb = Place(std::move(hubPorts), port, speed);
  return {usb, usb};
}

// A camera on the root hub that has no location path.
SpeedPlace Unlocated(int port, uint8_t speed) { return {Place({}, port, speed), std::nullopt}; }

// Without a location path, or with one that names no matching port, the last port met in the walk decides.
INSTANTIATE_TEST_SUITE_P(Rigs, OwnPortSpeed,
                         testing::Values(OwnSpeedRow{"TwoOnTheRootHub",
                                                     {Located({}, 1, 2), Located({}, 2, 1)},
                                                     {ZK_USB_DEVICE_SPEED_HIGH, ZK_USB_DEVICE_SPEED_FULL}},
                                         OwnSpeedRow{"SamePortBehindTwoHubs",
                                                     {Located({1}, 3, 1), Located({2}, 3, 2), Located({2, 4}, 3, 0)},
                                                     {ZK_USB_DEVICE_SPEED_FULL, ZK_USB_DEVICE_SPEED_HIGH,
                                                      ZK_USB_DEVICE_SPEED_LOW}},
                                         OwnSpeedRow{"NoLocationPaths",
                                                     {Unlocated(1, 2), Unlocated(2, 1)},
                                                     {ZK_USB_DEVICE_SPEED_FULL, ZK_USB_DEVICE_SPEED_FULL}},
                                         OwnSpeedRow{"OneWithoutALocationPath",
                                                     {Located({}, 1, 2), Unlocated(2, 1)},
                                                     {ZK_USB_DEVICE_SPEED_HIGH, ZK_USB_DEVICE_SPEED_FULL}},
                                         OwnSpeedRow{"AloneWithAnotherPlaceInItsPath",
                                                     {{Place({}, 2, 1), Place({3}, 2, 1)}},
                                                     {ZK_USB_DEVICE_SPEED_FULL}}),
                         [](const testing::TestParamInfo<OwnSpeedRow>& info) { return info.param.name; });

// The speed getter fails and leaves its output alone, while the hardware-ID getter empties its
// output before failing. The Zelkor check then answers -1.
TEST_F(CameraManager, UnknownSpeedAndEmptyHardwareIdFail) {
  winsim::SimCamera camera = Camera("A", L"Webcam", 0x1234, "SN");
  camera.symbolicLink = L"abc";  // too short for a hardware identifier
  winsim::World::Get().Attach(camera);
  std::shared_ptr<ZkCamera> handle = ZkInitialCameraDevice(0);
  ASSERT_NE(handle, nullptr);
  ZK_USB_DEVICE_SPEED speed = ZK_USB_DEVICE_SPEED_HIGH;
  std::string hardwareId = "old";
  EXPECT_EQ(ZkGetUSBDeviceSpeed(handle, speed), -1);
  EXPECT_EQ(speed, ZK_USB_DEVICE_SPEED_HIGH) << "the output is left alone";
  EXPECT_EQ(ZkGetHardwareID(handle, hardwareId), -1);
  EXPECT_EQ(hardwareId, "");
  EXPECT_EQ(ZkIsZelkorCamera(handle), -1);
}

// Twelve exports refuse an empty handle with an error line naming the export. The two image
// exports answer NO_DEVICE instead of -1.
TEST(CameraGuards, EmptyHandleIsRefusedWithTheExportsName) {
  LogCapture capture;
  std::shared_ptr<ZkCamera> none;
  std::vector<ZkFormat> formats;
  long value = 0;
  int flag = 0;
  std::string text;
  ZK_USB_DEVICE_SPEED speed{};
  ZK_CAMERA_PRODUCT_TYPE product{};
  EXPECT_EQ(ZkOpen(none), -1);
  EXPECT_EQ(ZkClose(none), -1);
  EXPECT_EQ(ZkGetFormatList(none, formats), -1);
  EXPECT_EQ(ZkSetFormat(none, ZkFormat{}), -1);
  EXPECT_EQ(ZkStartStreaming(none), -1);
  EXPECT_EQ(ZkStopStreaming(none), -1);
  EXPECT_EQ(ZkGetImage(none, nullptr, nullptr, 0), ZK_CAPTURE_RESULT_NO_DEVICE);
  EXPECT_EQ(ZkGetImageFd(none, nullptr, 0), ZK_CAPTURE_RESULT_NO_DEVICE);
  EXPECT_EQ(ZkReleaseImageFd(none, 0), -1);
  EXPECT_EQ(ZkGetUVCImageProcessing(none, ZK_UVC_IMAGE_PROPERTIES_GAIN, value, flag), -1);
  EXPECT_EQ(ZkGetHardwareID(none, text), -1);
  EXPECT_EQ(ZkGetUSBDeviceSpeed(none, speed), -1);
  for (const char* name :
       {"ZkOpen", "ZkClose", "ZkGetFormatList", "ZkSetFormat", "ZkStartStreaming", "ZkStopStreaming", "ZkGetImage",
        "ZkGetImageFd", "ZkReleaseImageFd", "ZkGetUVCImageProcessing", "ZkGetHardwareID", "ZkGetUSBDeviceSpeed"}) {
    EXPECT_TRUE(capture.Has(std::string("[error] ") + name + ": Invalid Camera Pointer")) << name;
  }
  // Line count before the device getters, to show they add no line.
  const std::size_t logged = capture.Lines().size();
  EXPECT_EQ(ZkGetDeviceName(none, text), -1);
  EXPECT_EQ(ZkGetDevicePath(none, text), -1);
  EXPECT_EQ(ZkGetDeviceProductType(none, product), -1);
  EXPECT_EQ(ZkIsZelkorCamera(none), -1);
  EXPECT_EQ(capture.Lines().size(), logged) << "the device getters fail silently";
}

// Three cases: a null pointer, a record with an empty name, and a named one, which gives the name
// itself.
TEST(CameraGuards, DescribeCameraNamesTheDevice) {
  EXPECT_EQ(DescribeCamera(nullptr), "<null camera>");
  ZkDeviceInfo info{};
  EXPECT_EQ(DescribeCamera(std::make_shared<ZkGenericCamera>(info)), "<unknown camera>");
  info.deviceName = "Cam";
  EXPECT_EQ(DescribeCamera(std::make_shared<ZkGenericCamera>(info)), "Cam");
}

// The cast succeeds silently for an Ethernet camera, so the refusal comes from a further interface
// check inside ZkGetHardwareID. That line names the device, then the export.
TEST(CameraGuards, UVCGuardRefusesOtherInterfaces) {
  ZkDeviceInfo info{};
  info.deviceName = "Net Cam";
  info.interfaceType = ZK_CAMERA_INTERFACE_TYPE_ETHERNET;
  const std::shared_ptr<ZkCamera> camera = std::make_shared<ZkGenericCamera>(info);
  LogCapture capture;
  EXPECT_NE(CastGenericCamera(camera, "ZkGetHardwareID"), nullptr);
  EXPECT_TRUE(capture.Lines().empty()) << "a successful guard writes nothing";
  std::string hardwareId;
  EXPECT_EQ(ZkGetHardwareID(camera, hardwareId), -1);
  EXPECT_TRUE(capture.Has("[error] Net Cam: Cannot Support this Function: ZkGetHardwareID"));
}

// A never-opened camera: the descriptor exports and close answer without a line. The four
// streaming and control calls each log "Camera is not open", and the control getter also sets its
// flag to -1.
TEST(CameraObject, FrameDescriptorsAndClosedCamerasFail) {
  ZkDeviceInfo info{};
  const std::shared_ptr<ZkCamera> camera = std::make_shared<ZkGenericCamera>(info);
  LogCapture capture;
  int fd = 0;
  EXPECT_EQ(ZkGetImageFd(camera, &fd, 0), ZK_CAPTURE_RESULT_NO_DEVICE);
  EXPECT_EQ(ZkReleaseImageFd(camera, fd), -1);
  EXPECT_EQ(ZkClose(camera), 0) << "closing a camera that was never opened is harmless";
  EXPECT_TRUE(capture.Lines().empty()) << "frame descriptors and close fail or pass without a message";
  std::vector<ZkFormat> formats;
  long value = 0;
  int flag = 0;
  EXPECT_EQ(ZkGetFormatList(camera, formats), -1);
  EXPECT_EQ(ZkStartStreaming(camera), -1);
  EXPECT_EQ(ZkGetImage(camera, nullptr, nullptr, 0), ZK_CAPTURE_RESULT_NO_DEVICE);
  EXPECT_EQ(ZkGetUVCImageProcessing(camera, ZK_UVC_IMAGE_PROPERTIES_GAIN, value, flag), -1);
  EXPECT_EQ(flag, -1);
  ASSERT_EQ(capture.Lines().size(), 4u);
  for (const LogLine& line : capture.Lines()) EXPECT_NE(line.text.find("] Camera is not open"), std::string::npos);
}

// The pid is zero-padded to four lower-case hex digits: 0x00E1 gives "00e1", 0x0A1B gives "0a1b".
TEST(CameraObject, PidStringIsFourLowerCaseDigits) {
  ZkDeviceInfo info{};
  for (const auto& [pid, text] :
       {std::pair<uint16_t, const char*>{0x00E1, "00e1"}, {0x9708, "9708"}, {0x0A1B, "0a1b"}}) {
    info.pid = pid;
    EXPECT_EQ(ZkGenericCamera(info).GetPIDString(), text);
  }
}

// A missing file fails at reading, before the platform refusal. The configuration file is readable
// and so reaches the refusal. Activation logs both the refusal and its own failure line.
TEST_F(CameraManager, RoutesAreRefusedOnThisPlatform) {
  LogCapture capture;
  EXPECT_EQ(ZkLoadRouteYaml(config_ / "missing.yaml"), nullptr);
  EXPECT_TRUE(capture.Has("Fail to read the YAML file. Please ensure the YAML file path is correct."));
  EXPECT_EQ(ZkLoadRouteYaml(config_ / "ZkConfig.conf"), nullptr);
  EXPECT_TRUE(capture.Has("[error] Cannot Support this Function on Windows: LoadRouteYamlConfig"));
  EXPECT_EQ(ZkActivateYamlRoutes(nullptr), -1);
  EXPECT_TRUE(capture.Has("[error] Cannot Support this Function on Windows: ActivateYamlRouteConfig"));
  EXPECT_TRUE(capture.Has("Fail to activate the routes from YAML file."));
  EXPECT_EQ(ZkResetActiveRoutes(), -1);
  EXPECT_TRUE(capture.Has("[error] Cannot Support this Function on Windows: ResetActiveRoute"));
}

struct RouteFileCase {
  // Test-name suffix for the row.
  const char* name;
  std::string (*make)(const TempDir& folder);  // the path given, made under `folder`
};

class UnreadableRouteFile : public CameraManager, public testing::WithParamInterface<RouteFileCase> {};

// A path the file system cannot test is refused as a missing file is, without an exception.
TEST_P(UnreadableRouteFile, GivesAnEmptyPointerAndTheReadLine) {
  // The three paths are one that does not exist, a name longer than common file systems accept,
  // and a link that resolves to itself. Each must give exactly one line.
  const std::string path = GetParam().make(config_);
  LogCapture capture;
  EXPECT_EQ(ZkLoadRouteYaml(path), nullptr);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(capture.Has("] Fail to read the YAML file. Please ensure the YAML file path is correct."));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnreadableRouteFile,
    testing::Values(RouteFileCase{"Missing", [](const TempDir& folder) { return folder / "missing.yaml"; }},
                    RouteFileCase{"NameOf300Characters",
                                  [](const TempDir& folder) { return folder / std::string(300, 'r'); }},
                    RouteFileCase{"SymbolicLinkLoop",
                                  [](const TempDir& folder) {
                                    // The relative target names the link itself, so resolving it
                                    // fails with too many levels of links.
                                    std::filesystem::create_symlink("loop.yaml", folder.Path() / "loop.yaml");
                                    return folder / "loop.yaml";
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// With no FX3 boot device present the result is 0 and the stale entry is removed, so the list is
// replaced, not appended to.
TEST(FX3Discovery, NoBootDeviceGivesAnEmptyList) {
  std::vector<std::pair<std::string, std::string>> devices{{"stale", ""}};
  EXPECT_EQ(ZkDiscoverFX3Devices(devices), 0);
  EXPECT_TRUE(devices.empty());
}

}  // namespace
