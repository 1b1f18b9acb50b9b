// USB topology queries over simulated USB trees: the port speed walk, the serial number and the location path.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <winsim/World.h>

#include "platform/windows/USBView.h"
#include "support/LogCapture.h"

namespace {

// Vendor and product ids that each USBView here is built with and that the helper cameras carry by
// default; a camera with another pid, such as 0x00F4 in the NotFound row, is never matched.
constexpr uint16_t kVid = 0x04B4;
constexpr uint16_t kPid = 0x00F3;
// Ten consecutive host controller indices; rows using this set expect ten root hubs entered and a
// walk result of true, while rows with only {0} enter one root hub and expect false.
const std::vector<int> kAllControllers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Every field except id, pid and placement is fixed, so rows that change nothing expect the serial
// "SN0001" and the interface instance "7&1A2B3C&0&0000"; the default placement is
// value-initialised.
winsim::SimCamera Camera(const std::string& id, uint16_t pid = kPid, winsim::UsbPlacement usb = {}) {
  winsim::SimCamera camera;
  camera.id = id;
  camera.vid = kVid;
  camera.pid = pid;
  camera.interfaceInstance = "7&1A2B3C&0&0000";
  camera.serial = L"SN0001";
  camera.usb = usb;
  return camera;
}

// Starts from the default camera "cam" and lets the lambda edit it, so each table row spells out
// only the fields it changes.
template <typename Change>
winsim::SimCamera CameraWith(Change change) {
  winsim::SimCamera camera = Camera("cam");
  change(camera);
  return camera;
}

// Each wide character is narrowed to one char, which keeps ASCII text intact; the links built from
// these camera ids are ASCII.
std::string LinkOf(const winsim::SimCamera& camera) {
  const std::wstring link = winsim::SymbolicLinkOf(camera);
  return std::string(link.begin(), link.end());
}

// The messages of the lines at `level` written under `tag`, without the "[tag][line] " prefix.
std::vector<std::string> Messages(const LogCapture& capture, const std::string& tag, ZK_LOG_LEVEL level) {
  const std::regex prefix("\\[" + tag + "\\]\\[\\d+\\] (.*)$");  // tags hold letters and "::" only
  std::vector<std::string> messages;
  for (const LogLine& line : capture.Lines()) {
    std::smatch match;
    // Only lines at exactly `level` count, so a trace line under the same tag is not returned when
    // debug lines are asked for; e.g. "[USBView::EnumerateHub][12] CreateFile Fail" at debug
    // yields "CreateFile Fail".
    if (line.level == level && std::regex_search(line.text, match, prefix)) messages.push_back(match[1]);
  }
  return messages;
}

// Each test starts from an empty world and logs at every level.
template <typename Row>
class WorldTest : public testing::TestWithParam<Row> {
 protected:
  // The world is a process-wide singleton, so it is cleared before each row; the trace level lets
  // the port lines, which are written at trace, reach the capture.
  void SetUp() override {
    winsim::World::Get().Clear();
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  }
  // Collects the log lines that Messages reads back after the call under test.
  LogCapture capture;
};

// One walk scenario: the host controllers present, the cameras attached, and what
// EnumerateHostControllers should return and leave in portSpeed and portSpeedName.
struct SpeedCase {
  const char* name;
  std::vector<int> controllers;
  std::vector<winsim::SimCamera> cameras;
  bool walked;
  int speed;
  std::string speedName;
  int rootHubs;                        // root hubs the walk entered
  std::vector<std::string> portLines;  // trace lines of the matching ports, in walk order
};

using SpeedWalk = WorldTest<SpeedCase>;

// Besides the reported speed, the logs must show how many root hubs were entered and which
// matching ports were met, in order.
TEST_P(SpeedWalk, ReportsTheLastMatchingPort) {
  const SpeedCase& row = GetParam();
  winsim::World::Get().SetHostControllers(row.controllers);
  // The attach order does not set the walk order: LastInWalkOrderWins attaches the port 3 camera
  // first yet expects it to be met last.
  for (const winsim::SimCamera& camera : row.cameras) winsim::World::Get().Attach(camera);

  USBView view(kVid, kPid);
  EXPECT_EQ(view.EnumerateHostControllers(), row.walked);
  EXPECT_EQ(view.portSpeed, row.speed);
  EXPECT_EQ(view.portSpeedName, row.speedName);
  int rootHubs = 0;
  for (const std::string& message : Messages(capture, "USBView::EnumerateHub", ZK_LOG_LEVEL_DEBUG)) {
    // Only debug lines naming a root hub path (the literal unescapes to "\\.\USB#ROOT_HUB30#")
    // count, so names logged for external hubs are not added; the bool adds 0 or 1.
    rootHubs += message.starts_with("Root Hub: \\\\.\\USB#ROOT_HUB30#");
  }
  EXPECT_EQ(rootHubs, row.rootHubs);
  // Comparing the vectors checks both the set of matching ports and the order in which the walk
  // met them.
  EXPECT_EQ(Messages(capture, "USBView::EnumerateHubPorts", ZK_LOG_LEVEL_TRACE), row.portLines);
}

// Builds a placement in the order controller, hub chain, port, speed code, flags; e.g. Port(3, 2,
// 0, {2, 1}) puts a camera with speed code 2 on port 3 behind the hub chain {2, 1} on controller
// 0.
winsim::UsbPlacement Port(int port, uint8_t speed, uint32_t v2Flags = 0, std::vector<int> hubPorts = {},
                          int controller = 0) {
  return {controller, std::move(hubPorts), port, speed, v2Flags};
}

// Per the rows, code 2 with flag 0x1 or 0x4 is reported as 3, "SuperSpeed", and with 0x2 stays 2;
// code 1 keeps its value with 0x1; code 4 gets "NA"; no match leaves 0 and "". With controllers
// {0, 1, 3} the walk enters two root hubs and stops at the gap, so a camera on controller 3 is not
// found.
INSTANTIATE_TEST_SUITE_P(
    USBView, SpeedWalk,
    testing::Values(
        SpeedCase{"HighSpeed",
                  kAllControllers,
                  {Camera("a", kPid, Port(1, 2))},
                  true,
                  2,
                  "HighSpeed",
                  10,
                  {"[PORT1]: connectionInfoEx: Speed=0x2"}},
        SpeedCase{"HighSpeedOperatingAtSuperSpeed",
                  {0},
                  {Camera("a", kPid, Port(2, 2, 0x1))},
                  false,
                  3,
                  "SuperSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x3"}},
        SpeedCase{"HighSpeedOperatingAtSuperSpeedPlus",
                  {0},
                  {Camera("a", kPid, Port(2, 2, 0x4))},
                  false,
                  3,
                  "SuperSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x3"}},
        SpeedCase{"SuperSpeedCapableOnly",
                  {0},
                  {Camera("a", kPid, Port(2, 2, 0x2))},
                  false,
                  2,
                  "HighSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x2"}},
        SpeedCase{"FullSpeedKeepsItsCode",
                  {0},
                  {Camera("a", kPid, Port(2, 1, 0x1))},
                  false,
                  1,
                  "FullSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x1"}},
        SpeedCase{"LowSpeed",
                  {0},
                  {Camera("a", kPid, Port(2, 0))},
                  false,
                  0,
                  "LowSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x0"}},
        SpeedCase{"SuperSpeed",
                  {0},
                  {Camera("a", kPid, Port(2, 3))},
                  false,
                  3,
                  "SuperSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x3"}},
        SpeedCase{"OtherCode",
                  {0},
                  {Camera("a", kPid, Port(2, 4))},
                  false,
                  4,
                  "NA",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x4"}},
        SpeedCase{"BehindTwoExternalHubs",
                  kAllControllers,
                  {Camera("a", kPid, Port(3, 2, 0, {2, 1}))},
                  true,
                  2,
                  "HighSpeed",
                  10,
                  {"[PORT3]: connectionInfoEx: Speed=0x2"}},
        SpeedCase{"NotFound", kAllControllers, {Camera("a", 0x00F4, Port(1, 2))}, true, 0, "", 10, {}},
        SpeedCase{"GapEndsTheWalkAfterController1",
                  {0, 1, 3},
                  {Camera("a", kPid, Port(1, 2, 0, {}, 1))},
                  false,
                  2,
                  "HighSpeed",
                  2,
                  {"[PORT1]: connectionInfoEx: Speed=0x2"}},
        SpeedCase{"GapHidesController3", {0, 1, 3}, {Camera("a", kPid, Port(1, 2, 0, {}, 3))}, false, 0, "", 2, {}},
        // Attached first but met last: the camera on root port 3 comes after the one behind the hub on port 1.
        SpeedCase{"LastInWalkOrderWins",
                  {0},
                  {Camera("a", kPid, Port(3, 1)), Camera("b", kPid, Port(2, 2, 0, {1}))},
                  false,
                  1,
                  "FullSpeed",
                  1,
                  {"[PORT2]: connectionInfoEx: Speed=0x2", "[PORT3]: connectionInfoEx: Speed=0x1"}}),
    [](const testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

// A hub name handed straight to EnumerateHub; neither row's name is attached in the empty world.
struct HubCase {
  const char* name;
  std::string hubName;
};

using UnopenableHub = WorldTest<HubCase>;

// Calling EnumerateHub directly must log exactly two debug lines, the "\\.\"-prefixed path and
// then "CreateFile Fail", and nothing else under that tag.
TEST_P(UnopenableHub, LogsThePathAndSkipsIt) {
  USBView view(kVid, kPid);
  view.EnumerateHub(GetParam().hubName.c_str(), "Root Hub");
  EXPECT_EQ(Messages(capture, "USBView::EnumerateHub", ZK_LOG_LEVEL_DEBUG),
            (std::vector<std::string>{"Root Hub: \\\\.\\" + GetParam().hubName, "CreateFile Fail"}));
}

// The second row uses a 256-character name, one past 255, so overlong names take the same path as
// unknown ones.
INSTANTIATE_TEST_SUITE_P(USBView, UnopenableHub,
                         testing::Values(HubCase{"Unknown", "USB#NO_SUCH_HUB"},
                                         HubCase{"NameLongerThan255", std::string(256, 'A')}),
                         [](const testing::TestParamInfo<HubCase>& info) { return std::string(info.param.name); });

// One serial lookup: the camera to attach, an optional link replacing its own, and the expected
// return, buffer text and error line.
struct SerialCase {
  const char* name;
  winsim::SimCamera camera;
  std::string link;  // empty: the camera's own link
  int result;
  std::string serial;
  std::string errorPrefix;  // the error line without the link; empty when none
};

using SerialNumber = WorldTest<SerialCase>;

TEST_P(SerialNumber, ComesFromTheParentOrTheContainer) {
  const SerialCase& row = GetParam();
  winsim::World::Get().Attach(row.camera);
  // An empty row link means the attached camera's own symbolic link.
  const std::string link = row.link.empty() ? LinkOf(row.camera) : row.link;

  USBView view;
  // Filling with 'x' makes a leftover byte visible: failing rows expect an empty string, so the
  // buffer must be emptied even when the lookup fails.
  std::fill(std::begin(view.serialBuffer), std::end(view.serialBuffer), 'x');
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, link), row.result);
  EXPECT_EQ(std::string(view.serialBuffer), row.serial);
  // Byte 63 must be a terminator in every row; in CutTo63 a 70-character serial leaves 63
  // characters and the NUL.
  EXPECT_EQ(view.serialBuffer[63], '\0');
  // At most one error line is expected, the row's prefix followed by the link used;
  // NoDeviceInTheContainer fails with -1 yet expects no error line at all.
  const std::vector<std::string> errors =
      row.errorPrefix.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.errorPrefix + link};
  EXPECT_EQ(Messages(capture, "USBView::GetUSBDeviceSerialNumber", ZK_LOG_LEVEL_ERROR), errors);
}

// Stops after the instance part, so the link holds only two '#' and the parse fails.
const std::string kShortLink = "\\\\?\\usb#vid_04b4&pid_00f3&mi_00#7&1a2b3c&0&0000";
// Each prefix is followed in the log by the link that was passed in.
const char* const kParseError = "Failed to parse symbolic link: ";
const char* const kResolveError = "Failed to resolve USB device parent for symbolic link: ";

INSTANTIATE_TEST_SUITE_P(
    USBView, SerialNumber,
    testing::Values(
        SerialCase{"ParentSuffix", Camera("cam"), "", 0, "SN0001", ""},
        SerialCase{"ParentEndsInBackslash", CameraWith([](auto& c) {
                     // With a parent id ending in a backslash, the expected serial is the last
                     // segment of the container device's instance id, "sn0002", kept in lower
                     // case, not camera.serial.
                     c.parentInstanceId = "USB\\VID_04B4&PID_00F3\\";
                     c.deviceInterfaceInstanceId = "USB\\VID_04B4&PID_00F3\\sn0002";
                   }),
                   "", 0, "sn0002", ""},
        SerialCase{"ParentWithoutBackslash", CameraWith([](auto& c) {
                     // A parent id without any backslash leaves the serial coming from
                     // camera.serial, here "SN0003".
                     c.parentInstanceId = "COMPOSITE-PARENT";
                     c.serial = L"SN0003";
                   }),
                   "", 0, "SN0003", ""},
        SerialCase{"LowerCaseInstance", CameraWith([](auto& c) { c.interfaceInstance = "7&1a2b3c&0&0000"; }), "", 0,
                   "SN0001", ""},
        SerialCase{"CutTo63", CameraWith([](auto& c) { c.serial = std::wstring(70, L'S'); }), "", 0,
                   std::string(63, 'S'), ""},
        SerialCase{"LinkWithTwoHashes", Camera("cam"), kShortLink, -1, "", kParseError},
        SerialCase{"EmptyInstancePart", Camera("cam"), "\\\\?\\usb#vid_04b4&pid_00f3##{guid}", -1, "", kParseError},
        SerialCase{"NoContainerId", CameraWith([](auto& c) {
                     // Same trailing-backslash parent, but the device has no container id, so the
                     // lookup fails with the resolve error.
                     c.parentInstanceId = "USB\\VID_04B4&PID_00F3\\";
                     c.hasContainerId = false;
                   }),
                   "", -1, "", kResolveError},
        SerialCase{"LinkNamesNoDevice", Camera("cam"), "\\\\?\\usb#vid_04b4&pid_00f3&mi_00#9&9&0&0000#{guid}\\global",
                   -1, "", kResolveError},
        SerialCase{"NoDeviceInTheContainer", CameraWith([](auto& c) {
                     c.parentInstanceId = "USB\\VID_04B4&PID_00F3\\";
                     // The container has no device instance id, which gives -1 without any error
                     // line.
                     c.deviceInterfaceInstanceId = "";
                   }),
                   "", -1, "", ""}),
    [](const testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

// The other camera carries a different instance and serial; the expected "MINE" shows that the
// container lookup picks the queried camera's device rather than the first one attached.
TEST(USBViewSerialNumber, SecondPassTakesTheDeviceInTheSameContainer) {
  // A plain TEST gets no fixture SetUp, so the world is cleared here.
  winsim::World::Get().Clear();
  winsim::SimCamera other = Camera("other");
  other.interfaceInstance = "7&FFFF&0&0000";
  other.serial = L"OTHER";
  winsim::World::Get().Attach(other);
  const winsim::SimCamera camera = CameraWith([](auto& c) {
    c.parentInstanceId = "USB\\VID_04B4&PID_00F3\\";
    c.serial = L"MINE";
  });
  winsim::World::Get().Attach(camera);
  USBView view;
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, LinkOf(camera)), 0);
  EXPECT_STREQ(view.serialBuffer, "MINE");
}

// One location lookup: the camera, an optional link replacing its own, and the expected path text.
struct LocationCase {
  const char* name;
  winsim::SimCamera camera;
  std::string link;  // empty: the camera's own link
  std::string expected;
};

using LocationPath = WorldTest<LocationCase>;

// Every row expects 0 and no error line, even when nothing matches; a miss shows up only as an
// empty path.
TEST_P(LocationPath, IsTheFirstStringOfTheMatchingNode) {
  const LocationCase& row = GetParam();
  winsim::World::Get().Attach(row.camera);
  USBView view;
  // Seeding with "stale" shows that the output is overwritten, with "" when no node matches.
  std::string path = "stale";
  EXPECT_EQ(view.GetUSBDeviceLocationPath(kVid, kPid, row.link.empty() ? LinkOf(row.camera) : row.link, path), 0);
  EXPECT_EQ(path, row.expected);
  EXPECT_TRUE(Messages(capture, "USBView::GetUSBDeviceLocationPath", ZK_LOG_LEVEL_ERROR).empty());
}

// The wide value stored on the simulated device and the narrow text expected back.
const std::wstring kLocation = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)";
const std::string kLocationText = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)";

// Per the rows, U+00E9 comes back as its UTF-8 bytes C3 A9; a lower-case instance, another value
// type, an empty first string, another instance or an unparsable link all give ""; an empty
// instance part matches, and parent ids ending in "PID" or "VID" are passed over.
INSTANTIATE_TEST_SUITE_P(
    USBView, LocationPath,
    testing::Values(
        LocationCase{"Found", CameraWith([](auto& c) { c.locationPath = kLocation; }), "", kLocationText},
        LocationCase{"NonAscii", CameraWith([](auto& c) { c.locationPath = L"USB(\x00E9)"; }), "", "USB(\xC3\xA9)"},
        LocationCase{"None", Camera("cam"), "", ""},
        // The node's tail is compared as it stands with the upper-cased instance part of the link.
        LocationCase{"LowerCaseInstance", CameraWith([](auto& c) {
                       c.locationPath = kLocation;
                       c.interfaceInstance = "7&1a2b3c&0&0000";
                     }),
                     "", ""},
        LocationCase{"WrongType", CameraWith([](auto& c) {
                       c.locationPath = kLocation;
                       // The path stored under type 0x12 is not taken; the expected result is "".
                       c.locationPathType = 0x12;
                     }),
                     "", ""},
        LocationCase{"EmptyFirstString", CameraWith([](auto& c) { c.locationPath = L""; }), "", ""},
        LocationCase{"OtherInstance", CameraWith([](auto& c) { c.locationPath = kLocation; }),
                     "\\\\?\\usb#vid_04b4&pid_00f3&mi_00#9&9&0&0000#{guid}\\global", ""},
        LocationCase{"EmptyInstancePartMatchesAnEmptyTail", CameraWith([](auto& c) {
                       c.locationPath = kLocation;
                       // With an empty instance the link's instance part is empty and the row
                       // still expects the full path.
                       c.interfaceInstance = "";
                     }),
                     "", kLocationText},
        LocationCase{"LinkWithTwoHashes", CameraWith([](auto& c) { c.locationPath = kLocation; }), kShortLink, ""},
        LocationCase{"PassesOverIdEndingInPid", CameraWith([](auto& c) {
                       c.locationPath = kLocation;
                       // A parent id cut off right after "PID" still yields the path.
                       c.parentInstanceId = "USB\\VID_04B4&PID";
                     }),
                     "", kLocationText},
        LocationCase{"PassesOverIdEndingInVid", CameraWith([](auto& c) {
                       c.locationPath = kLocation;
                       // Likewise for a parent id that ends in "VID" after its PID part.
                       c.parentInstanceId = "USB\\PID_00F3\\VID";
                     }),
                     "", kLocationText}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

}  // namespace
