// The device list against simulated cameras: records, product families, index gaps.
#include <gtest/gtest.h>
#include <winsim/World.h>

#include "core/ConfigFile.h"
#include "platform/windows/PlatformCameraListWin.h"
#include "support/TempDir.h"

namespace {

// The vendor is fixed at 0x04B4. The interface instance appears inside the symbolic link, as in
// the path that RecordCarriesEveryField expects.
winsim::SimCamera Camera(const std::string& id, const std::wstring& name, uint16_t pid, const std::string& instance) {
  winsim::SimCamera camera = winsim::MakeCamera(id, name, 0x04B4, pid);
  camera.interfaceInstance = instance;
  return camera;
}

// The file lives only inside this call's temporary directory; the returned map is used after that
// directory is gone.
ConfigMap Config(const std::string& text) {
  TempDir dir;
  ConfigMap config;
  LoadConfigFile(dir.Write("ZkConfig.conf", text), config);
  return config;
}

class DeviceList : public testing::Test {
 protected:
  void SetUp() override { winsim::World::Get().Clear(); }
  void TearDown() override { winsim::World::Get().Clear(); }

  // A fresh list is built for each call, and the enumeration must return 0.
  std::vector<ZkDeviceInfo> List(const ConfigMap& config = ConfigMap()) {
    PlatformCameraListWin devices(config);
    std::vector<ZkDeviceInfo> list;
    EXPECT_EQ(devices.GetCameraDeviceList(list), 0);
    return list;
  }
};

TEST_F(DeviceList, RecordCarriesEveryField) {
  winsim::SimCamera camera = Camera("0001", L"SimCam UA100", 0x00F3, "6&1234&0&0000");
  camera.locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)";
  winsim::World::Get().Attach(camera);

  // "UA100" is a substring of the friendly name, so the [UCA] section decides the product type.
  const std::vector<ZkDeviceInfo> list = List(Config("[UCA]\nproducts = UA100\n"));
  ASSERT_EQ(list.size(), 1u);
  const ZkDeviceInfo& info = list[0];
  EXPECT_EQ(info.index, 0);
  EXPECT_EQ(info.interfaceType, ZK_CAMERA_INTERFACE_TYPE_USB);
  EXPECT_EQ(info.productType, ZK_CAMERA_PRODUCT_TYPE_UCA);
  EXPECT_EQ(info.name, "SimCam UA100");
  EXPECT_EQ(info.deviceName, "SimCam UA100");
  EXPECT_EQ(info.path,
            "\\\\?\\usb#vid_04b4&pid_00f3&mi_00#6&1234&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global");
  EXPECT_EQ(info.locationPath, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)");
  EXPECT_EQ(info.hardwareId, "vid_04b4&pid_00f3");
  EXPECT_EQ(info.serialNumber, "SN0001");
  EXPECT_EQ(info.vid, 0x04B4);
  EXPECT_EQ(info.pid, 0x00F3);
  EXPECT_EQ(info.reservedInt, 0);
  for (uint8_t byte : info.reserved) EXPECT_EQ(byte, 0);
}

// The parent instance id ends in a backslash with nothing after it, so the serial comes from the
// last segment of the interface instance id. No location path is set, so that field stays empty.
TEST_F(DeviceList, SerialComesFromTheSecondPassWithoutAParentSuffix) {
  winsim::SimCamera camera = Camera("fx20", L"SimCam UB200", 0x9708, "6&7A8B&0&0000");
  camera.parentInstanceId = "USB\\VID_04B4&PID_9708\\";
  camera.deviceInterfaceInstanceId = "USB\\VID_04B4&PID_9708\\ub200f0004";
  winsim::World::Get().Attach(camera);
  const std::vector<ZkDeviceInfo> list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serialNumber, "ub200f0004");
  EXPECT_EQ(list[0].locationPath, "");
}

TEST_F(DeviceList, LongSerialIsCutTo63) {
  winsim::SimCamera camera = Camera("long", L"Cam", 0x00F3, "6&1&0&0000");
  // 80 characters are cut to 63.
  camera.serial = std::wstring(80, L'S');
  winsim::World::Get().Attach(camera);
  EXPECT_EQ(List()[0].serialNumber, std::string(63, 'S'));
}

// A camera without a friendly name or with an empty link is skipped, but it still uses up an
// index, so the only record gets index 2.
TEST_F(DeviceList, DevicesWithoutNameOrLinkLeaveIndexGaps) {
  winsim::SimCamera nameless = Camera("a", L"", 0x00F3, "6&1&0&0000");
  nameless.friendlyName.reset();
  winsim::SimCamera linkless = Camera("b", L"Linkless", 0x00F4, "6&2&0&0000");
  linkless.symbolicLink = L"";
  winsim::World::Get().Attach(nameless);
  winsim::World::Get().Attach(linkless);
  winsim::World::Get().Attach(Camera("c", L"Third", 0x00F5, "6&3&0&0000"));
  const std::vector<ZkDeviceInfo> list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].index, 2);
  EXPECT_EQ(list[0].name, "Third");
}

struct LinkCase {
  const char* name;
  std::wstring link;
  std::string hardwareId;
  uint16_t vid;
  uint16_t pid;
};

class HardwareIdCut : public DeviceList, public testing::WithParamInterface<LinkCase> {};

TEST_P(HardwareIdCut, CutsFromTheLink) {
  winsim::SimCamera camera = Camera("x", L"Cam", 0x00F3, "6&1&0&0000");
  camera.symbolicLink = GetParam().link;
  winsim::World::Get().Attach(camera);
  // The second camera shows that an odd link does not stop enumeration of the devices after it.
  winsim::World::Get().Attach(Camera("next", L"Next", 0x00F4, "6&2&0&0000"));
  const std::vector<ZkDeviceInfo> list = List();
  ASSERT_EQ(list.size(), 2u) << "enumeration goes on after the device";
  EXPECT_EQ(list[0].hardwareId, GetParam().hardwareId);
  EXPECT_EQ(list[0].vid, GetParam().vid);
  EXPECT_EQ(list[0].pid, GetParam().pid);
}

// Each row pins the hardware id, vid and pid cut from one link shape. A short link gives a shorter
// id, and any number that cannot be read stays 0.
INSTANTIATE_TEST_SUITE_P(
    Links, HardwareIdCut,
    testing::Values(LinkCase{"Usual", L"\\\\?\\usb#vid_04b4&pid_00f3&mi_00#6&1&0&0000#{x}", "vid_04b4&pid_00f3", 0x04B4,
                             0x00F3},
                    LinkCase{"WithoutUsb", L"\\\\?\\hid#vid_1234&pid_abcd#7", "\\hid#vid_1234&pid", 0, 0},
                    LinkCase{"ShortAfterUsb", L"\\\\?\\usb#vid_04b4&p", "vid_04b4&p", 0x04B4, 0},
                    LinkCase{"EndsAtUsb", L"usb", "", 0, 0}, LinkCase{"TooShortForTheCut", L"ab", "", 0, 0}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

struct FamilyCase {
  const char* name;
  std::string config;
  std::string device;
  // Raw type as these rows expect it: 1 when nothing matches, then UCA 3, UCB 2, UCC 5, RECOVERY
  // 6.
  int productType;
};

class ProductFamily : public testing::TestWithParam<FamilyCase> {};

// Matching is a case-sensitive substring test on the "products" list. An empty entry matches any
// name, unknown sections and keys are ignored, and the first matching section in file order wins.
TEST_P(ProductFamily, FirstMatchingFamilySectionWins) {
  EXPECT_EQ(PlatformCameraListWin::GetProductType(GetParam().device, Config(GetParam().config)),
            GetParam().productType);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProductFamily,
    testing::Values(FamilyCase{"NoConfiguration", "", "SimCam UA100", 1},
                    FamilyCase{"CaseSensitiveMatch", "[UCA]\nproducts = CAM\n", "My CAM 1", 3},
                    FamilyCase{"OtherCaseDoesNotMatch", "[UCA]\nproducts = CAM\n", "my cam 1", 1},
                    FamilyCase{"OtherSectionsPassedOver", "[KORA]\nproducts = CAM\n", "CAM", 1},
                    FamilyCase{"EmptyValueMatchesAll", "[UCC]\nproducts = X,,Y\n", "anything", 5},
                    FamilyCase{"FileOrderDecides", "[RECOVERY]\nproducts = CAM\n[UCB]\nproducts = CAM\n", "CAM", 6},
                    FamilyCase{"LaterSectionWhenFirstMisses", "[UCA]\nproducts = A1\n[UCB]\nproducts = B1\n", "B1", 2},
                    FamilyCase{"OnlyTheProductsKey", "[UCA]\nproduct = CAM\n", "CAM", 1}),
    [](const testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

TEST_F(DeviceList, GetDeviceAnswersFromTheLastEnumeration) {
  winsim::World::Get().Attach(Camera("a", L"A", 0x00F3, "6&1&0&0000"));
  PlatformCameraListWin devices{ConfigMap()};
  std::vector<ZkDeviceInfo> list;
  // Before any enumeration, GetDevice returns null; after one, indices -1 and 1 (past the single
  // device) are also null.
  EXPECT_EQ(devices.GetDevice(0), nullptr) << "nothing before the first enumeration";
  devices.GetCameraDeviceList(list);
  EXPECT_EQ(devices.GetDevice(-1), nullptr);
  EXPECT_EQ(devices.GetDevice(1), nullptr);
  IMFActivate* device = devices.GetDevice(0);
  ASSERT_NE(device, nullptr);
  winsim::World::Get().Attach(Camera("b", L"B", 0x00F4, "6&2&0&0000"));
  devices.GetCameraDeviceList(list);
  EXPECT_EQ(list.size(), 2u) << "the second call replaces the first's records";
  WCHAR* name = nullptr;
  UINT32 length = 0;
  // The object from the first enumeration must still answer after the second one has replaced the
  // records.
  ASSERT_EQ(device->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &length), S_OK)
      << "an object handed out stays valid after the next enumeration";
  EXPECT_EQ(std::wstring(name, length), L"A");
  CoTaskMemFree(name);
  // Releases the reference the test holds on the object it was handed.
  device->Release();
}

TEST_F(DeviceList, EmptyWorldGivesNoRecords) { EXPECT_TRUE(List().empty()); }

}  // namespace
