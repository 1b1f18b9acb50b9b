// Failures of the host's platform calls as the exports report them: enumeration, device information sets,
// instance identifiers, and opening and questioning host controllers and hubs.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <cfgmgr32.h>
#include <mferror.h>
#include <usbioctl.h>
#include <winsim/Handles.h>
#include <winsim/HostFaults.h>
#include <winsim/World.h>

#include "ConfigMap.h"
#include "PlatformCameraListWin.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using winsim::HostCall;
using winsim::HostFault;

constexpr const char* kSerialTag = "USBView::GetUSBDeviceSerialNumber";
constexpr const char* kLocationTag = "USBView::GetUSBDeviceLocationPath";
constexpr const char* kHubTag = "USBView::EnumerateHub";
const std::string kName = "SimCam UA100";
const std::string kNamed = "SimCam UA100-A0001";  // the serial's last five characters: the serial was read
const std::string kLocation = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)";

// One expected log line: "[tag][<source line>] message" at `level`.
struct Line {
  ZK_LOG_LEVEL level;
  const char* tag;
  std::string message;
};

bool Logged(const LogCapture& log, const Line& expected) {
  const std::string head = std::string("[") + expected.tag + "][";
  const std::string tail = "] " + expected.message;
  for (const LogLine& line : log.Lines()) {
    const size_t at = line.text.find(head);
    if (line.level != expected.level || at == std::string::npos || !LogCapture::EndsWith(line.text, tail)) continue;
    const size_t digits = at + head.size();
    const size_t end = line.text.size() - tail.size();
    if (end > digits && line.text.find_first_not_of("0123456789", digits) == end) return true;
  }
  return false;
}

// A UCA camera behind an external hub on root port 3 of controller 0; a second controller without devices.
winsim::SimCamera Camera() {
  winsim::SimCamera camera = winsim::MakeCamera("A", L"SimCam UA100", 0x04B4, 0x00F3);
  camera.serial = "UA100A0001";
  camera.locationPath = std::wstring(kLocation.begin(), kLocation.end());
  camera.usb = {0, {3}, 1, 2, 0x1};  // SuperSpeed reported at high speed with the V2 flag
  return camera;
}

// Each test runs in its own process, which reads this configuration once; faults are cleared around it.
class HostFailure : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n");
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
    winsim::ClearHostFaults();
    winsim::World::Get().Clear();
    winsim::World::Get().SetHostControllers({0, 1});
    handles_ = winsim::OpenHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(winsim::OpenHandleCount(), handles_) << "every handle and device information set is closed";
    winsim::ClearHostFaults();
    winsim::World::Get().Clear();
  }

  static std::vector<std::pair<std::string, std::string>> Discover(int expectedCount) {
    std::vector<std::pair<std::string, std::string>> devices = {{"earlier", "result"}};
    EXPECT_EQ(ZkDiscoverCameraDevicesWithLocation(devices), expectedCount);
    return devices;
  }

  TempDir config_;
  LogCapture log_;
  std::size_t handles_ = 0;
};

TEST_F(HostFailure, FailedEnumerationListsNoCameraAndCreatesNone) {
  winsim::World::Get().Attach(Camera());
  winsim::InjectHostFault({.call = HostCall::kMFEnumDeviceSources, .error = static_cast<uint32_t>(E_OUTOFMEMORY)});
  std::vector<std::string> names = {"earlier"};
  EXPECT_EQ(ZkDiscoverCameraDevices(names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(Discover(0).empty());
  EXPECT_EQ(ZkInitialCameraDevice(0), nullptr);
  EXPECT_TRUE(log_.Has("Device index out of range: 0, size: 0"));
  const auto lines = log_.Lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const LogLine& line) { return line.level >= ZK_LOG_LEVEL_WARN; }), 1)
      << "the device list reports no failure of its own";

  winsim::ClearHostFaults();
  EXPECT_EQ(Discover(1)[0].first, kNamed) << "the next enumeration finds the camera again";
}

TEST_F(HostFailure, DeviceListHandsTheEnumerationResultToItsCallerOnly) {
  winsim::World::Get().Attach(Camera());
  winsim::InjectHostFault({.call = HostCall::kMFEnumDeviceSources, .error = static_cast<uint32_t>(MF_E_SHUTDOWN)});
  PlatformCameraListWin devices{ConfigMap()};
  std::vector<ZkDeviceInfo> list(1);
  EXPECT_EQ(devices.EnumerateDevices(list), MF_E_SHUTDOWN);
  EXPECT_EQ(list.size(), 1u) << "records are appended, none here";
  EXPECT_EQ(devices.GetCameraDeviceList(list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(devices.GetDevice(0), nullptr);
}

// A fault during discovery of one camera, and what the record then holds.
struct QueryCase {
  const char* name;
  bool parentHasSerial;  // false: the parent's identifier ends in "\", so the serial comes through the container
  HostFault fault;
  std::string displayName;  // kNamed when the serial was read
  std::string location;
  std::vector<Line> lines;
};

class QueryFailure : public HostFailure, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryFailure, LeavesItsFieldEmptyAndLogsIt) {
  const QueryCase& row = GetParam();
  winsim::SimCamera camera = Camera();
  if (!row.parentHasSerial) camera.parentInstanceId = "USB\\VID_04B4&PID_00F3\\";
  winsim::World::Get().Attach(camera);
  winsim::InjectHostFault(row.fault);
  const auto devices = Discover(1);
  EXPECT_EQ(devices[0], (std::pair<std::string, std::string>{row.displayName, row.location}));
  for (const Line& line : row.lines) EXPECT_TRUE(Logged(log_, line)) << line.tag << " " << line.message;
}

constexpr uint32_t kOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;
const Line kSerialSetLine{ZK_LOG_LEVEL_ERROR, kSerialTag, "Get class devices fail"};
const Line kLocationSetLine{ZK_LOG_LEVEL_ERROR, kLocationTag, "Get class devices fail"};
const Line kSerialIdLine{ZK_LOG_LEVEL_DEBUG, kSerialTag, "Get device instance ID fail"};
const Line kLocationIdLine{ZK_LOG_LEVEL_ERROR, kLocationTag, "Get device instance ID fail"};
const Line kUnresolvedLine{
    ZK_LOG_LEVEL_ERROR, kSerialTag,
    "Failed to resolve USB device parent for symbolic link: "
    "\\\\?\\usb#vid_04b4&pid_00f3&mi_00#6&a&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"};

// Listings per discovered camera: the serial's first pass, its second pass (only without a parent serial), then
// the location pass. Instance identifiers read in the serial's first pass: the two root hubs, the external hub,
// the camera's device node and its video interface (the match).
INSTANTIATE_TEST_SUITE_P(
    Discovery, QueryFailure,
    testing::Values(
        QueryCase{"SerialListing",
                  true,
                  {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .times = 1},
                  kName,
                  kLocation,
                  {kSerialSetLine}},
        QueryCase{"SerialSecondListing",
                  false,
                  {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .after = 1, .times = 1},
                  kName,
                  kLocation,
                  {kSerialSetLine}},
        QueryCase{"LocationListing",
                  true,
                  {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .after = 1, .times = 1},
                  kNamed,
                  "",
                  {kLocationSetLine}},
        QueryCase{"EveryListing",
                  true,
                  {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory},
                  kName,
                  "",
                  {kSerialSetLine, kLocationSetLine}},
        QueryCase{"SerialSkipsAnUnreadNode",
                  true,
                  {.call = HostCall::kSetupDiGetDeviceInstanceId, .error = ERROR_INVALID_PARAMETER, .times = 1},
                  kNamed,
                  kLocation,
                  {kSerialIdLine}},
        QueryCase{
            "LocationEndsAtAnUnreadNode",
            true,
            {.call = HostCall::kSetupDiGetDeviceInstanceId, .error = ERROR_INVALID_PARAMETER, .after = 5, .times = 1},
            kNamed,
            "",
            {kLocationIdLine}},
        QueryCase{"EveryInstanceId",
                  true,
                  {.call = HostCall::kSetupDiGetDeviceInstanceId, .error = ERROR_INVALID_PARAMETER},
                  kName,
                  "",
                  {kSerialIdLine, kUnresolvedLine, kLocationIdLine}},
        QueryCase{"ParentIdentifierFallsBackToContainer",
                  true,
                  {.call = HostCall::kCMGetDeviceId, .error = CR_NO_SUCH_DEVNODE},
                  kNamed,
                  kLocation,
                  {}}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(HostFailure, UnreadableParentWithoutContainerLeavesNoSerial) {
  winsim::SimCamera camera = Camera();
  camera.hasContainerId = false;
  winsim::World::Get().Attach(camera);
  winsim::InjectHostFault({.call = HostCall::kCMGetDeviceId, .error = CR_NO_SUCH_DEVNODE});
  EXPECT_EQ(Discover(1)[0], (std::pair<std::string, std::string>{kName, kLocation}));
  EXPECT_TRUE(Logged(log_, {ZK_LOG_LEVEL_DEBUG, kSerialTag, "Get Device Registry Property Fail"}));
  EXPECT_TRUE(Logged(log_, kUnresolvedLine));
}

// A fault during the speed walk of a camera's creation, and the speed the camera then reports.
struct SpeedCase {
  const char* name;
  std::vector<HostFault> faults;
  int result;  // of ZkGetUSBDeviceSpeed
  ZK_USB_DEVICE_SPEED speed;
  std::vector<Line> lines;
};

class SpeedWalkFailure : public HostFailure, public testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedWalkFailure, LeavesTheSpeedUnknownWhereThePortWasNotReached) {
  const SpeedCase& row = GetParam();
  winsim::World::Get().Attach(Camera());
  for (const HostFault& fault : row.faults) winsim::InjectHostFault(fault);
  const std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(0);
  ASSERT_NE(camera, nullptr);
  ZK_USB_DEVICE_SPEED speed = ZK_USB_DEVICE_SPEED_LOW;
  EXPECT_EQ(ZkGetUSBDeviceSpeed(camera, speed), row.result);
  EXPECT_EQ(speed, row.speed);
  for (const Line& line : row.lines) EXPECT_TRUE(Logged(log_, line)) << line.tag << " " << line.message;
}

HostFault Request(uint32_t code, uint32_t after = 0) {
  return {.call = HostCall::kDeviceIoControl, .error = ERROR_GEN_FAILURE, .after = after, .ioControlCode = code};
}

// Opens in walk order: HCD0, its root hub, the external hub, HCD1, its root hub, HCD2 (absent).
HostFault Open(uint32_t after, uint32_t times = 1) {
  return {.call = HostCall::kCreateFile, .error = ERROR_ACCESS_DENIED, .after = after, .times = times};
}

const Line kOpenLine{ZK_LOG_LEVEL_DEBUG, kHubTag, "CreateFile Fail"};
const Line kNodeLine{ZK_LOG_LEVEL_DEBUG, kHubTag, "nDeviceIoControl Fail"};

INSTANTIATE_TEST_SUITE_P(
    Creation, SpeedWalkFailure,
    testing::Values(
        SpeedCase{"NoFault", {}, 0, ZK_USB_DEVICE_SPEED_SUPER, {}},
        SpeedCase{"FirstController", {Open(0)}, -1, ZK_USB_DEVICE_SPEED_LOW, {}},
        SpeedCase{"RootHub", {Open(1)}, -1, ZK_USB_DEVICE_SPEED_LOW, {kOpenLine}},
        SpeedCase{"ExternalHub", {Open(2)}, -1, ZK_USB_DEVICE_SPEED_LOW, {kOpenLine}},
        SpeedCase{"SecondController", {Open(3, HostFault::kEveryCall)}, 0, ZK_USB_DEVICE_SPEED_SUPER, {}},
        SpeedCase{"DriverKeyName", {Request(IOCTL_GET_HCD_DRIVERKEY_NAME)}, -1, ZK_USB_DEVICE_SPEED_LOW, {}},
        SpeedCase{"RootHubName", {Request(IOCTL_USB_GET_ROOT_HUB_NAME)}, -1, ZK_USB_DEVICE_SPEED_LOW, {}},
        // The request shares its code with the root hub's name, which the controller is asked for twice first.
        SpeedCase{
            "NodeInformation", {Request(IOCTL_USB_GET_NODE_INFORMATION, 2)}, -1, ZK_USB_DEVICE_SPEED_LOW, {kNodeLine}},
        SpeedCase{"ConnectionInformation",
                  {Request(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION)},
                  -1,
                  ZK_USB_DEVICE_SPEED_LOW,
                  {}},
        SpeedCase{"ExternalHubName", {Request(IOCTL_USB_GET_NODE_CONNECTION_NAME)}, -1, ZK_USB_DEVICE_SPEED_LOW, {}},
        SpeedCase{"ConnectionInformationEx",
                  {Request(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX)},
                  -1,
                  ZK_USB_DEVICE_SPEED_LOW,
                  {}},
        SpeedCase{"ConnectionInformationExV2",
                  {Request(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2)},
                  0,
                  ZK_USB_DEVICE_SPEED_HIGH,
                  {}}),
    [](const testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

}  // namespace
