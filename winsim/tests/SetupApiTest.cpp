// Device information sets and configuration-manager nodes over a small device world.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <devpkey.h>
#include <setupapi.h>
#include <usbiodef.h>
#include <winsim/PlatformCalls.h>
#include <winsim/World.h>

namespace {

// BuildWorld clears the simulated world and attaches two cameras, and from them the Setup API and
// configuration-manager calls see a USB tree of a root hub, an external hub, each camera node and
// each camera's interface node. Each test or fixture calls BuildWorld first, opens a device
// information set and finds nodes by instance id with InstanceIds or Find. The parameterised
// suites check listing by enumerator and interface class, parent links and the container
// identifier. The single tests check buffer sizing, location paths and the per-function call
// counts.
const std::string kRootHubId = "USB\\ROOT_HUB30\\4&2DF0468&0&0";
const std::string kExternalHubId = "USB\\VID_1209&PID_0001\\5&F7EED0C&0&3";
const std::string kCameraId = "USB\\VID_04B4&PID_00F3\\SN0001";
const std::string kCameraInterfaceId = "USB\\VID_04B4&PID_00F3&MI_00\\6&1234&0&0000";
const std::string kHiddenId = "USB\\VID_04B4&PID_00F4\\7&ABC&0&1";
const std::string kHiddenInterfaceId = "USB\\VID_04B4&PID_00F4&MI_00\\8&DEF&0&0000";
const std::string kContainer = "{11111111-2222-3333-4444-555555555555}";
// The tests read this path back from the camera's interface node, not from the camera node.
const std::wstring kLocation = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)";

// A camera on root port 2 with a location path; one behind the hub on root port 3 that has no container
// identifier and stays out of the USB device interface class.
void BuildWorld() {
  winsim::World& world = winsim::World::Get();
  world.Clear();
  winsim::SimCamera camera;
  camera.id = "cam";
  camera.vid = 0x04B4;
  camera.pid = 0x00F3;
  camera.serial = L"SN0001";
  camera.containerId = kContainer;
  camera.locationPath = kLocation;
  camera.usb.port = 2;
  world.Attach(camera);
  winsim::SimCamera hidden;
  hidden.id = "hidden";
  hidden.vid = 0x04B4;
  hidden.pid = 0x00F4;
  hidden.interfaceInstance = "8&DEF&0&0000";
  hidden.parentInstanceId = kHiddenId;
  hidden.deviceInterfaceInstanceId = "";
  hidden.hasContainerId = false;
  hidden.usb = {0, {3}, 1, 2, 0};
  world.Attach(hidden);
}

// The unique_ptr holds the HDEVINFO handle, so the set is destroyed when the DeviceSet goes out of
// scope, even when an assertion returns early, and the destroy call is expected to succeed.
struct SetCloser {
  void operator()(HDEVINFO set) const { EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set)); }
};
using DeviceSet = std::unique_ptr<void, SetCloser>;

DeviceSet AllUsbDevices() {
  return DeviceSet(SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
}

// cbSize must be set before the structure is passed to SetupDiEnumDeviceInfo.
SP_DEVINFO_DATA Data() {
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  return data;
}

std::vector<std::string> InstanceIds(HDEVINFO set) {
  std::vector<std::string> ids;
  SP_DEVINFO_DATA data = Data();
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    char id[260];
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr));
    ids.push_back(id);
  }
  // The loop ends at the first failing SetupDiEnumDeviceInfo; the last error must then be
  // ERROR_NO_MORE_ITEMS, so that a failure for any other reason doesn't pass as a short list.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  return ids;
}

// The device of `set` with `instanceId`; fails the test when there is none.
SP_DEVINFO_DATA Find(HDEVINFO set, const std::string& instanceId) {
  SP_DEVINFO_DATA data = Data();
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    char id[260];
    if (SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr) && id == instanceId) return data;
  }
  ADD_FAILURE() << "no device " << instanceId;
  // Returning an empty SP_DEVINFO_DATA lets the test go on with a DevInst of 0, which
  // CM_Get_Device_IDA answers with CR_INVALID_DEVNODE.
  return Data();
}

struct ListingCase {
  const char* name;
  const GUID* classGuid;
  const char* enumerator;
  DWORD flags;
  std::vector<std::string> expected;
};

class Listing : public testing::TestWithParam<ListingCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

// The expected lists fix the order: the hubs first, then each camera node followed by its
// interface node, with the cameras in the order BuildWorld attached them.
TEST_P(Listing, HoldsThePresentNodesInTreeThenAttachOrder) {
  const ListingCase& row = GetParam();
  const DeviceSet set(SetupDiGetClassDevsA(row.classGuid, row.enumerator, nullptr, row.flags));
  ASSERT_NE(set.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(InstanceIds(set.get()), row.expected);
}

const std::vector<std::string> kAllUsb = {kRootHubId,         kExternalHubId, kCameraId,
                                          kCameraInterfaceId, kHiddenId,      kHiddenInterfaceId};

// Enumerator names match without regard to case, so usb lists the same six nodes; under
// GUID_DEVINTERFACE_USB_DEVICE only the first camera appears, and the hidden one, set up with an
// empty device interface instance id, is left out.
INSTANTIATE_TEST_SUITE_P(
    SetupApi, Listing,
    testing::Values(ListingCase{"UsbEnumerator", nullptr, "USB", DIGCF_PRESENT | DIGCF_ALLCLASSES, kAllUsb},
                    ListingCase{"EnumeratorAnyCase", nullptr, "usb", DIGCF_PRESENT | DIGCF_ALLCLASSES, kAllUsb},
                    ListingCase{"OtherEnumerator", nullptr, "PCI", DIGCF_PRESENT | DIGCF_ALLCLASSES, {}},
                    ListingCase{"UsbDeviceInterface",
                                &GUID_DEVINTERFACE_USB_DEVICE,
                                nullptr,
                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE,
                                {kCameraId}},
                    ListingCase{"OtherInterfaceClass", &GUID_NULL, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, {}}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

struct ParentCase {
  const char* name;
  std::string child;
  CONFIGRET result;
  std::string parent;
};

class Parent : public testing::TestWithParam<ParentCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

TEST_P(Parent, FollowsTheTreeUpward) {
  const DeviceSet set = AllUsbDevices();
  const SP_DEVINFO_DATA child = Find(set.get(), GetParam().child);
  DEVINST parent = 0;
  ASSERT_EQ(CM_Get_Parent(&parent, child.DevInst, 0), GetParam().result);
  // For the root hub the call fails with CR_NO_SUCH_DEVNODE, and parent is not read.
  if (GetParam().result != CR_SUCCESS) return;
  char id[200];
  ASSERT_EQ(CM_Get_Device_IDA(parent, id, sizeof id, 0), static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(id, GetParam().parent);
}

// The hidden camera's parent is the external hub, while the first camera's is the root hub.
INSTANTIATE_TEST_SUITE_P(SetupApi, Parent,
                         testing::Values(ParentCase{"InterfaceNode", kCameraInterfaceId, CR_SUCCESS, kCameraId},
                                         ParentCase{"CameraOnRootHub", kCameraId, CR_SUCCESS, kRootHubId},
                                         ParentCase{"CameraBehindHub", kHiddenId, CR_SUCCESS, kExternalHubId},
                                         ParentCase{"ExternalHub", kExternalHubId, CR_SUCCESS, kRootHubId},
                                         ParentCase{"RootHub", kRootHubId, CR_NO_SUCH_DEVNODE, ""}),
                         [](const testing::TestParamInfo<ParentCase>& info) { return std::string(info.param.name); });

TEST(ConfigManager, DeviceIdNeedsRoomForItsTerminator) {
  BuildWorld();
  const DeviceSet set = AllUsbDevices();
  const SP_DEVINFO_DATA camera = Find(set.get(), kCameraId);
  char id[200];
  // kCameraId has 28 characters; a length of 28 gives CR_BUFFER_SMALL and 29 succeeds, so the
  // length passed must count the terminator.
  EXPECT_EQ(CM_Get_Device_IDA(camera.DevInst, id, static_cast<ULONG>(kCameraId.size()), 0),
            static_cast<CONFIGRET>(CR_BUFFER_SMALL));
  EXPECT_EQ(CM_Get_Device_IDA(camera.DevInst, id, static_cast<ULONG>(kCameraId.size() + 1), 0),
            static_cast<CONFIGRET>(CR_SUCCESS));
  EXPECT_EQ(CM_Get_Device_IDA(0, id, sizeof id, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));
}

TEST(SetupApi, InstanceIdReportsTheSizeItNeeds) {
  BuildWorld();
  const DeviceSet set = AllUsbDevices();
  SP_DEVINFO_DATA data = Find(set.get(), kCameraId);
  char id[8];
  DWORD required = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set.get(), &data, id, sizeof id, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The 8-character buffer is too small, and required comes back as 29, the id plus its
  // terminator.
  EXPECT_EQ(required, kCameraId.size() + 1);
}

struct ContainerCase {
  const char* name;
  std::string device;
  std::string expected;  // empty: not readable
};

class ContainerId : public testing::TestWithParam<ContainerCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

TEST_P(ContainerId, IsTheCameraTextWithItsTerminator) {
  const DeviceSet set = AllUsbDevices();
  SP_DEVINFO_DATA data = Find(set.get(), GetParam().device);
  BYTE buffer[520] = {};
  DWORD type = 0;
  DWORD required = 0;
  const BOOL read = SetupDiGetDeviceRegistryPropertyA(set.get(), &data, SPDRP_BASE_CONTAINERID, &type, buffer,
                                                      sizeof buffer, &required);
  if (GetParam().expected.empty()) {
    EXPECT_FALSE(read);
    EXPECT_EQ(GetLastError(), 13u);  // ERROR_INVALID_DATA
    return;
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(type, 1u);  // REG_SZ
  // required counts the terminating null, for example 39 bytes for the 38-character kContainer.
  EXPECT_EQ(required, GetParam().expected.size() + 1);
  EXPECT_EQ(reinterpret_cast<const char*>(buffer), GetParam().expected);
}

// The root hub reports a fixed container string and the interface node reports its camera's; the
// hidden camera's interface node, whose camera has none, fails.
INSTANTIATE_TEST_SUITE_P(SetupApi, ContainerId,
                         testing::Values(ContainerCase{"CameraNode", kCameraId, kContainer},
                                         ContainerCase{"InterfaceNode", kCameraInterfaceId, kContainer},
                                         ContainerCase{"RootHub", kRootHubId, "{00000000-0000-0000-ffff-ffffffffffff}"},
                                         ContainerCase{"CameraWithoutOne", kHiddenInterfaceId, ""}),
                         [](const testing::TestParamInfo<ContainerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SetupApi, LocationPathsAreAStringListSizedByAFirstCall) {
  BuildWorld();
  const DeviceSet set = AllUsbDevices();
  SP_DEVINFO_DATA data = Find(set.get(), kCameraInterfaceId);
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  // A first call with no buffer fails with ERROR_INSUFFICIENT_BUFFER but still reports the
  // property type and the size it needs.
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set.get(), &data, &DEVPKEY_Device_LocationPaths, &type, nullptr, 0, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(type, static_cast<DEVPROPTYPE>(DEVPROP_TYPE_STRING_LIST));
  // The size covers the path, its terminator and the list's closing terminator: 47 characters plus
  // 2 make 49 WCHARs, or 98 bytes.
  ASSERT_EQ(size, (kLocation.size() + 2) * sizeof(WCHAR));

  // Filling with 'x' makes any WCHAR that the second call leaves unwritten show up in the
  // comparison below.
  std::vector<WCHAR> list(size / sizeof(WCHAR), L'x');
  ASSERT_TRUE(SetupDiGetDevicePropertyW(set.get(), &data, &DEVPKEY_Device_LocationPaths, &type,
                                        reinterpret_cast<PBYTE>(list.data()), size, &size, 0));
  EXPECT_EQ(std::wstring(list.begin(), list.end()), kLocation + L'\0' + L'\0');
}

TEST(SetupApi, LocationPathsOfANodeWithoutThemAreNotFound) {
  BuildWorld();
  const DeviceSet set = AllUsbDevices();
  SP_DEVINFO_DATA data = Find(set.get(), kCameraId);
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  // The camera node has no location paths of its own, and asking for them fails with
  // ERROR_NOT_FOUND rather than reporting a size.
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set.get(), &data, &DEVPKEY_Device_LocationPaths, &type, nullptr, 0, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST(SetupApi, WrongLocationPathTypeIsReportedAsSet) {
  BuildWorld();
  winsim::SimCamera camera = *winsim::World::Get().Find("cam");
  // Attaching again under the id cam replaces the camera, now with a plain string type for its
  // location path.
  camera.locationPathType = DEVPROP_TYPE_STRING;
  winsim::World::Get().Attach(camera);
  const DeviceSet set = AllUsbDevices();
  SP_DEVINFO_DATA data = Find(set.get(), kCameraInterfaceId);
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  // The call's result is not checked; only the type it reports must be the DEVPROP_TYPE_STRING
  // that was set, not the string-list type.
  SetupDiGetDevicePropertyW(set.get(), &data, &DEVPKEY_Device_LocationPaths, &type, nullptr, 0, &size, 0);
  EXPECT_EQ(type, static_cast<DEVPROPTYPE>(DEVPROP_TYPE_STRING));
}

// Every call served counts once under the function the caller named, failed ones too; a reset starts over.
TEST(PlatformCalls, CountEachCallUnderItsOwnFunction) {
  BuildWorld();
  winsim::ResetPlatformCallCounts();
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  // InstanceIds makes one SetupDiGetDeviceInstanceIdA call per node and one extra
  // SetupDiEnumDeviceInfo call, the failing one that ends its loop, which is where nodes + 1 comes
  // from.
  const auto nodes = static_cast<uint64_t>(InstanceIds(set).size());
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // Opening a hub path that doesn't exist fails, and the failed call is still counted.
  EXPECT_EQ(CreateFileA("\\\\.\\NoSuchHub", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // The maps must be equal, so no other name may be counted: GetLastError, which InstanceIds
  // calls, is not among them, and the W form of SetupDiGetClassDevs appears under its own name.
  const std::map<std::string, uint64_t> expected = {{"CreateFileA", 1},
                                                    {"SetupDiDestroyDeviceInfoList", 1},
                                                    {"SetupDiEnumDeviceInfo", nodes + 1},
                                                    {"SetupDiGetClassDevsW", 1},
                                                    {"SetupDiGetDeviceInstanceIdA", nodes}};
  EXPECT_EQ(winsim::PlatformCallCounts(), expected);
  // After a reset the counts are an empty map, not a map of zeros.
  winsim::ResetPlatformCallCounts();
  EXPECT_TRUE(winsim::PlatformCallCounts().empty());
}

}  // namespace
