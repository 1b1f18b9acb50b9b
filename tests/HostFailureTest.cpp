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

#include "core/ConfigMap.h"
#include "platform/windows/PlatformCameraListWin.h"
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

bool Matches(const LogLine& line, const Line& expected) {
  const std::string head = std::string("[") + expected.tag + "][";
  const std::string tail = "] " + expected.message;
  const size_t at = line.text.find(head);
  if (line.level != expected.level || at == std::string::npos || !LogCapture::EndsWith(line.text, tail)) return false;
  const size_t digits = at + head.size();
  const size_t end = line.text.size() - tail.size();
  return end > digits && line.text.find_first_not_of("0123456789", digits) == end;
}

long Count(const LogCapture& log, const Line& expected) {
  const std::vector<LogLine> lines = log.Lines();
  return std::count_if(lines.begin(), lines.end(), [&](const LogLine& line) { return Matches(line, expected); });
}

bool Logged(const LogCapture& log, const Line& expected) { return Count(log, expected) > 0; }

// A UCA camera behind an external hub on root port 3 of controller 0; a second controller without devices.
winsim::SimCamera Camera() {
  winsim::SimCamera camera = winsim::MakeCamera("A", L"SimCam UA100", 0x04B4, 0x00F3);
  camera.serial = L"UA100A0001";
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
// The serial query's line for a camera of vid 04B4, pid 00F3 and link instance part `instance`.
Line UnresolvedLine(const std::string& instance) {
  return {ZK_LOG_LEVEL_ERROR, kSerialTag,
          "Failed to resolve USB device parent for symbolic link: \\\\?\\usb#vid_04b4&pid_00f3&mi_00#" + instance +
              "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global"};
}
const Line kUnresolvedLine = UnresolvedLine("6&a&0&0000");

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

// Four cameras of one model behind two external hubs on controller 0. B and D take their serials through the
// container: their parents' identifiers end in "\".
std::vector<winsim::SimCamera> Rig() {
  std::vector<winsim::SimCamera> cameras;
  for (const char letter : std::string("ABCD")) {
    const std::string id(1, letter);
    winsim::SimCamera camera = winsim::MakeCamera(id, L"SimCam UA100 " + std::wstring(1, letter), 0x04B4, 0x00F3);
    const int place = letter - 'A';
    camera.serial = L"UA100" + std::wstring(1, letter) + L"0001";
    camera.usb = {0, {place / 2 + 1}, place % 2 + 1};
    camera.locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + std::to_wstring(place / 2 + 1) + L")#USB(" +
                          std::to_wstring(place % 2 + 1) + L")";
    if (letter == 'B' || letter == 'D') camera.parentInstanceId = "USB\\VID_04B4&PID_00F3\\" + id + "\\";
    cameras.push_back(camera);
  }
  return cameras;
}

// A fault during the discovery of the rig: the cameras whose serial and location path are still read, and how
// often each failure line is logged (once for every camera whose query needed what failed; the others never).
struct RigCase {
  const char* name;
  HostFault fault;
  std::string withSerial;  // letters of the cameras
  std::string withLocation;
  std::vector<long> lineCounts;  // of kRigLines, in order
};

class RigFailure : public HostFailure, public testing::WithParamInterface<RigCase> {};

const std::vector<Line> kRigLines = {kSerialSetLine, kLocationSetLine, kSerialIdLine, kLocationIdLine,
                                     UnresolvedLine("6&b&0&0000")};

TEST_P(RigFailure, FailsTheQueryOfEveryCameraThatNeedsWhatFailed) {
  const RigCase& row = GetParam();
  for (const winsim::SimCamera& camera : Rig()) winsim::World::Get().Attach(camera);
  winsim::InjectHostFault(row.fault);
  const auto devices = Discover(4);
  ASSERT_EQ(devices.size(), 4u);
  const std::vector<winsim::SimCamera> rig = Rig();
  for (std::size_t i = 0; i < rig.size(); ++i) {
    const std::string letter = rig[i].id;
    const std::string name = "SimCam UA100 " + letter;
    const std::string location(rig[i].locationPath->begin(), rig[i].locationPath->end());
    EXPECT_EQ(devices[i].first, row.withSerial.find(letter) == std::string::npos ? name : name + "-" + letter + "0001");
    EXPECT_EQ(devices[i].second, row.withLocation.find(letter) == std::string::npos ? "" : location) << letter;
  }
  for (std::size_t i = 0; i < kRigLines.size(); ++i) {
    EXPECT_EQ(Count(log_, kRigLines[i]), row.lineCounts[i]) << kRigLines[i].tag << " " << kRigLines[i].message;
  }
}

// Listings of a pass: the serial's first, its second (for B and D), the location's. Instance identifiers read, in
// order: the serial's first listing (the four hubs, then each camera's device node and video interface, the match),
// 12; the second listing's A to D, 4; then the location's listing.
INSTANTIATE_TEST_SUITE_P(
    Discovery, RigFailure,
    testing::Values(
        RigCase{"SerialListing",
                {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .times = 1},
                "",
                "ABCD",
                {4, 0, 0, 0, 0}},
        RigCase{"SerialSecondListing",
                {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .after = 1, .times = 1},
                "AC",
                "ABCD",
                {2, 0, 0, 0, 0}},
        RigCase{"LocationListing",
                {.call = HostCall::kSetupDiGetClassDevs, .error = kOutOfMemory, .after = 2, .times = 1},
                "ABCD",
                "",
                {0, 4, 0, 0, 0}},
        // B's video interface in the serial's first listing: B, C and D wait for a node then; B finds none.
        RigCase{
            "SerialSkipsBsNode",
            {.call = HostCall::kSetupDiGetDeviceInstanceId, .error = ERROR_INVALID_PARAMETER, .after = 7, .times = 1},
            "ACD",
            "ABCD",
            {0, 0, 3, 0, 1}},
        // B's video interface in the location's listing: A has its path, B, C and D fail.
        RigCase{
            "LocationEndsAtBsNode",
            {.call = HostCall::kSetupDiGetDeviceInstanceId, .error = ERROR_INVALID_PARAMETER, .after = 23, .times = 1},
            "ABCD",
            "A",
            {0, 0, 0, 3, 0}}),
    [](const testing::TestParamInfo<RigCase>& info) { return std::string(info.param.name); });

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
