// The FX3 chip on the bus from its side: boot loader and flash programmer requests, its media, its restarts, a
// camera's program mode, its identity in every view, and the image builder.
#include <CyAPI.h>
#include <devpkey.h>
#include <setupapi.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <testsupport/KoraModules.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/Clock.h>
#include <winsim/FaultPlan.h>
#include <winsim/Fx3Chip.h>
#include <winsim/Fx3Image.h>
#include <winsim/Handles.h>
#include <winsim/ModuleBridge.h>
#include <winsim/UsbBus.h>
#include <winsim/UsbRequest.h>
#include <winsim/World.h>

#include "usb/BusDevice.h"
#include "uvc/UvcCamera.h"

namespace {

using winsim::Blob;

// Each test starts from an empty world with device sleeps scaled down and clears the world again
// at its end. The static helpers are public so that the parameter lambdas outside the fixture can
// call them.
class Fx3ChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::World::Get().Clear();
    // At 0.01, a device delay of 100000 ms takes 1 s.
    winsim::SetSleepScale(0.01);
  }
  void TearDown() override { winsim::World::Get().Clear(); }

 public:
  // One vendor request through the library on device `index`: the bytes it moved, or none when it failed.
  static std::optional<Blob> Vendor(bool in, uint8_t code, uint16_t value, uint16_t index, Blob data,
                                    UCHAR device = 0) {
    // A fresh library object per call opens device `device` as listed at that moment, including a
    // chip that has just come back after a restart.
    CCyUSBDevice library;
    if (!library.Open(device)) return std::nullopt;
    CCyControlEndPoint& endpoint = *library.ControlEndPoint();
    endpoint.SetDirection(in ? CCyControlEndPoint::kFromDevice : CCyControlEndPoint::kToDevice);
    endpoint.SetRequestCode(code);
    endpoint.SetValue(value);
    endpoint.SetIndex(index);
    // length goes in as the buffer size and comes back as the bytes moved. The returned copy is
    // shrunk to that count.
    LONG length = static_cast<LONG>(data.size());
    if (!endpoint.Transfer(data.data(), length)) return std::nullopt;
    data.resize(static_cast<std::size_t>(length));
    return data;
  }
  static bool Out(uint8_t code, uint16_t value, uint16_t index, const Blob& data = {}, UCHAR device = 0) {
    // Keeps only whether the request succeeded and drops the bytes.
    return Vendor(false, code, value, index, data, device).has_value();
  }
  // Waits until the library lists `count` devices, as it does once a restarted chip is back; false when it never
  // does (the limit guards against a hang only).
  static bool Listed(int count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond until the count matches or the limit passes.
    while (CCyUSBDevice().DeviceCount() != count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Writes `image`'s sections into RAM and jumps to its entry, as a download to RAM does.
  static void RunInRam(const Blob& image) {
    // The image starts with a 4-byte header. Sections follow, each a word count, a load address
    // and count × 4 data bytes, all little-endian.
    std::size_t at = 4;
    for (;;) {
      const auto word = [&](std::size_t i) {
        // A little-endian 32-bit word at byte i; for example, bytes 00 30 00 40 give 0x40003000.
        return static_cast<uint32_t>(image[i] | image[i + 1] << 8 | image[i + 2] << 16 | image[i + 3] << 24);
      };
      const uint32_t count = word(at), address = word(at + 4);
      // A count of 0 ends the image, and its address is the entry. A zero-length 0xA0 write to it
      // starts the code there.
      if (count == 0) {
        // The address is split into Value (low 16 bits) and Index (high 16 bits): 0x40003000
        // becomes 0x3000 and 0x4000.
        Out(0xA0, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16));
        return;
      }
      // A failed section write ends RunInRam through ASSERT and fails the calling test; nothing is
      // returned.
      ASSERT_TRUE(Out(0xA0, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16),
                      Blob(image.begin() + at + 8, image.begin() + at + 8 + count * 4)));
      // Skips the 8-byte section header and its data to reach the next section.
      at += 8 + count * 4;
    }
  }
};

TEST_F(Fx3ChipTest, ImageBuilderWritesTheLayoutAndTheRoleRecord) {
  // One 8-byte section at 0x40003000, which is also the entry. Expected: 'CY' and the two given
  // bytes, a count of 2 words, the address, the data, then a zero count and the entry.
  const Blob plain = winsim::Fx3BootImage({0x1C, 0xB0, {{0x40003000, {1, 2, 3, 4, 5, 6, 7, 8}}}, 0x40003000, {}});
  EXPECT_EQ(plain, (Blob{'C', 'Y', 0x1C, 0xB0, 2, 0, 0, 0, 0x00, 0x30, 0x00, 0x40, 1,    2,
                         3,   4,   5,    6,    7, 8, 0, 0, 0,    0,    0x00, 0x30, 0x00, 0x40}));
  const char* digits = "123456789";
  // 0xCBF43926 is the standard check value of the common CRC-32 over "123456789".
  EXPECT_EQ(winsim::Fx3Crc32(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);

  const Blob image = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 2, 3, 4}, 32);
  // 4 bytes of header, 8 of section header, 32 of data and 8 of end record.
  ASSERT_EQ(image.size(), 4u + 8 + 32 + 8);
  // The role record is the first 16 bytes of the section data, starting at byte 12. It holds a
  // four-byte tag, a four-byte role value, the four version bytes and a CRC-32.
  const Blob record(image.begin() + 12, image.begin() + 28);
  EXPECT_EQ(Blob(record.begin(), record.begin() + 12), (Blob{'Z', 'K', 'R', 'L', 2, 0, 0, 0, 1, 2, 3, 4}));
  Blob data(image.begin() + 12, image.begin() + 44);
  std::fill(data.begin() + 12, data.begin() + 16, 0);
  // The CRC covers all 32 section bytes, with its own field counted as zero, and is stored
  // little-endian in the record's last four bytes.
  const uint32_t check = winsim::Fx3Crc32(data.data(), data.size());
  EXPECT_EQ(Blob(record.begin() + 12, record.end()),
            (Blob{uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)}));
  // Three bytes cannot be expressed as a count of 32-bit words, so the builder throws.
  EXPECT_THROW(winsim::Fx3BootImage({0x1C, 0xB0, {{0x40003000, {1, 2, 3}}}, 0x40003000, {}}), std::invalid_argument);
}

TEST_F(Fx3ChipTest, BootLoaderWritesReadsRamAndStallsTheProgrammersRequests) {
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  // Value 0x3000 and Index 0x4000 address 0x40003000.
  EXPECT_TRUE(Out(0xA0, 0x3000, 0x4000, {0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(Vendor(true, 0xA0, 0x3000, 0x4000, Blob(4)), (Blob{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(Vendor(true, 0xA0, 0, 0, Blob(1)), Blob{0});  // the presence check
  EXPECT_FALSE(Out(0xA0, 0, 0x2000, {1}));                // no RAM there
  // The boot loader stalls the programmer's 0xBA EEPROM write and its 0xC4 request.
  EXPECT_FALSE(Out(0xBA, 0, 0, Blob(2048)));
  EXPECT_FALSE(Out(0xC4, 1, 0));
  const std::vector<winsim::BusRequest> log = winsim::BusRequests("chip");
  // Stalled requests are logged too: six requests, each with its result.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], (winsim::BusRequest{0xA0, false, 0x3000, 0x4000, 4, {0xDE, 0xAD, 0xBE, 0xEF}, true}));
  // An IN entry records the bytes the chip returned.
  EXPECT_EQ(log[1], (winsim::BusRequest{0xA0, true, 0x3000, 0x4000, 4, {0xDE, 0xAD, 0xBE, 0xEF}, true}));
  EXPECT_EQ(log[4], (winsim::BusRequest{0xBA, false, 0, 0, 2048, Blob(2048), false}));
  EXPECT_EQ(winsim::Fx3RoleOf("chip"), winsim::Fx3Role::kBootLoader);
}

TEST_F(Fx3ChipTest, JumpIntoAProgrammerImageReenumeratesAsTheProgrammer) {
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  // Opened before the jump, so this object belongs to the boot loader's enumeration.
  CCyUSBDevice before;
  ASSERT_TRUE(before.Open(0));
  // The role is already the programmer when RunInRam returns. The library lists the new device
  // only later, hence Listed below.
  RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0}));
  EXPECT_EQ(winsim::Fx3RoleOf("chip"), winsim::Fx3Role::kProgrammer);
  uint8_t byte = 0;
  LONG length = 1;
  before.ControlEndPoint()->SetDirection(CCyControlEndPoint::kFromDevice);
  EXPECT_FALSE(before.ControlEndPoint()->Transfer(&byte, length));  // opened before the re-enumeration
  ASSERT_TRUE(Listed(1));
  CCyUSBDevice after;
  ASSERT_TRUE(after.Open(0));
  EXPECT_EQ(after.ProductID(), 0x4720);
  EXPECT_STREQ(after.FriendlyName(), "FX3 Flash Programmer");
  EXPECT_FALSE(Out(0xA0, 0x3000, 0x4000, {1, 2, 3, 4}));  // the programmer stalls RAM requests

  // With a second chip attached, the requests below go to device index 1.
  winsim::AttachFx3(winsim::Fx3Chip("other"));
  Blob image = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0});
  image[100] ^= 1;  // the record's check no longer holds
  // Written by hand rather than with RunInRam: 2048 bytes of section data go to 0x40003000, then
  // the jump is a zero-length write. The chip does not take on the role of an image whose check
  // fails, so it stays the boot loader.
  ASSERT_TRUE(Out(0xA0, 0x3000, 0x4000, Blob(image.begin() + 12, image.begin() + 12 + 2048), 1));
  ASSERT_TRUE(Out(0xA0, 0x3000, 0x4000, {}, 1));
  EXPECT_EQ(winsim::Fx3RoleOf("other"), winsim::Fx3Role::kBootLoader);
}

TEST_F(Fx3ChipTest, EepromBankTakesSelectBitTwoAsTheUpperHalf) {
  winsim::AttachFx3(winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer));
  // Value is the device select. 4 sets bit two, the upper half of device 0, so Index 0x0010 lands
  // at 0x10000 + 0x10 = 0x10010.
  EXPECT_TRUE(Out(0xBA, 4, 0x0010, {0xA5, 0x5A}));  // device 0, upper half
  // Device 1 starts at 0x20000 in the EEPROM view, so each default device spans 0x20000 bytes.
  EXPECT_TRUE(Out(0xBA, 1, 0, {0x11}));             // device 1
  EXPECT_FALSE(Out(0xBA, 2, 0, {0x22}));            // no third device
  EXPECT_EQ(winsim::Fx3Eeprom("chip", 0x10010, 2), (Blob{0xA5, 0x5A}));
  // EEPROM that was never written reads as 0xFF.
  EXPECT_EQ(winsim::Fx3Eeprom("chip", 0x20000, 2), (Blob{0x11, 0xFF}));
  // Request 0xBB reads with the same select and offset.
  EXPECT_EQ(Vendor(true, 0xBB, 4, 0x0010, Blob(3)), (Blob{0xA5, 0x5A, 0xFF}));

  // Here, a device size of 4096 and eight devices replace the defaults.
  winsim::SimFx3 small = winsim::Fx3Chip("small", winsim::Fx3Role::kProgrammer, 4);
  small.eepromDeviceSize = 4096;
  small.eepromDevices = 8;
  winsim::AttachFx3(small);
  // Select 2 is device 2, at offset 2048: 2 × 4096 + 2048 = 10240.
  EXPECT_TRUE(Out(0xBA, 2, 2048, Blob(2048, 0x33), 1));
  EXPECT_EQ(winsim::Fx3Eeprom("small", 2 * 4096 + 2048, 1), Blob{0x33});
  // 4000 + 200 = 4200 runs past 4096, so the write is refused rather than wrapped.
  EXPECT_FALSE(Out(0xBA, 0, 4000, Blob(200), 1));  // past the device's end
}

TEST_F(Fx3ChipTest, SpiFlashErasesToOnesWritesAndInAndStaysBusyForPolls) {
  winsim::AttachFx3(winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer));
  // Index 1 addresses page 1, which starts at byte 256.
  EXPECT_TRUE(Out(0xC2, 0, 1, {0x0F, 0xF0}));  // page 1 without an erase: erased already as delivered
  // The bytes become 0x0F & 0xF0 = 0x00 and 0xF0 & 0xFF = 0xF0.
  EXPECT_TRUE(Out(0xC2, 0, 1, {0xF0, 0xFF}));  // a second write ANDs in
  EXPECT_EQ(winsim::Fx3SpiFlash("chip", 256, 2), (Blob{0x00, 0xF0}));
  // Value 1 starts an erase at Index 0. It covers page 1, as the read after the polls shows.
  EXPECT_TRUE(Out(0xC4, 1, 0));
  // Page writes are refused while the erase is busy.
  EXPECT_FALSE(Out(0xC2, 0, 0, {1}));  // busy
  std::vector<uint8_t> polls;
  // Each status read is one poll. The chip reports 1 for three polls and 0 on the fourth. value()
  // throws if a poll fails.
  for (int i = 0; i < 4; ++i) polls.push_back(Vendor(true, 0xC4, 0, 0, Blob(1)).value()[0]);
  EXPECT_EQ(polls, (std::vector<uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(winsim::Fx3SpiFlash("chip", 256, 2), (Blob{0xFF, 0xFF}));
  EXPECT_FALSE(Out(0xC4, 1, 0x20));  // past a 2 MB flash

  winsim::SimFx3 stuck = winsim::Fx3Chip("stuck", winsim::Fx3Role::kProgrammer, 4);
  // With busyPolls empty, the erase never finishes and polls keep reporting 1.
  stuck.busyPolls.reset();
  winsim::AttachFx3(stuck);
  // Device index 1, the second chip.
  EXPECT_TRUE(Out(0xC4, 1, 0, {}, 1));
  EXPECT_EQ(Vendor(true, 0xC4, 0, 0, Blob(1), 1), Blob{1});
  EXPECT_EQ(Vendor(true, 0xC4, 0, 0, Blob(1), 1), Blob{1});
}

// A camera on port 3 whose bridge enters program mode through its extension unit's selector 2.
winsim::SimCamera ProgramModeCamera() {
  winsim::SimCamera camera = testsupport::UnitCamera("cam", 0x00F3, true);
  camera.vid = 0x04B4;
  camera.usb.port = 3;
  // The path ends in an interface segment, USBMI(0). The boot loader's path drops it, as the next
  // test checks.
  camera.locationPath = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(0)";
  return camera;
}

// A SET_CUR of a one-byte selector of camera `id`'s extension unit.
bool SetUnitByte(const std::string& id, uint8_t selector, uint8_t value) {
  // A UVC class SET_CUR to an interface: 0x21 is host-to-device, class, interface; 0x01 is
  // SET_CUR. The selector goes in Value's high byte, unit 3 in Index's high byte, with one data
  // byte.
  const winsim::SetupPacket setup{0x21, 0x01, static_cast<uint16_t>(selector << 8), 3 << 8, 1};
  // Sent straight to the camera's simulated device, not through a host library; it counts as
  // success only on kOk.
  return winsim::World::Get().Device(id)->ControlTransfer(setup, {&value, 1}).status == winsim::UsbStatus::kOk;
}

// Writes 1 to selector 2.
bool EnterProgramMode(const std::string& id) { return SetUnitByte(id, 2, 1); }

TEST_F(Fx3ChipTest, ProgramModeBringsUpTheBootLoaderOnTheCamerasPortWithOneIdentityInEveryView) {
  winsim::World::Get().Attach(ProgramModeCamera());
  ASSERT_TRUE(EnterProgramMode("cam"));
  // Once program mode starts, the camera leaves the world's cameras. Its bus identity, with the
  // boot loader's PID, takes its place.
  EXPECT_FALSE(winsim::World::Get().Find("cam"));
  const std::optional<winsim::UsbIdentity> identity = winsim::BusIdentity("cam");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, 0x00F3);
  // The camera's path cut at the port segment.
  EXPECT_EQ(identity->locationPath, L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");

  ASSERT_TRUE(Listed(1));
  CCyUSBDevice library;
  ASSERT_EQ(library.DeviceCount(), 1);
  ASSERT_TRUE(library.Open(0));
  EXPECT_EQ(library.VendorID(), 0x04B4);
  const std::string path = library.DevicePath();
  const std::string instance = winsim::InstanceIdOf(*identity);
  // The library path and the instance ID are both derived from the same identity.
  EXPECT_EQ(path, winsim::LibraryPathOf(*identity));
  EXPECT_EQ(path.rfind("\\\\?\\usb#vid_04b4&pid_00f3#5&", 0), 0u);

  // Walks every present node of the USB enumerator, in all classes, to find the boot loader by its
  // instance ID.
  const HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA node{sizeof node, {}, 0, 0};
  bool found = false;
  char id[260];
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &node); ++i) {
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &node, id, sizeof id, nullptr));
    // Comparing the char array with std::string compares the contents.
    if (id != instance) continue;
    found = true;
    DEVPROPTYPE type = 0;
    WCHAR list[80] = {};
    DWORD size = 0;
    // The property is a multi-string. The zeroed buffer keeps it terminated, and std::wstring
    // takes its first entry.
    ASSERT_TRUE(SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_LocationPaths, &type,
                                          reinterpret_cast<PBYTE>(list), sizeof list, &size, 0));
    EXPECT_EQ(std::wstring(list), *identity->locationPath);
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_TRUE(found) << instance;
  // The last backslash segment, lower-cased, must be one '#'-delimited segment of the library
  // path; for example, "5&ABC&0&2" must appear as "#5&abc&0&2#".
  std::string tail = instance.substr(instance.rfind('\\') + 1);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(path.find("#" + tail + "#"), std::string::npos) << "one instance segment in the path and the identifier";
}

TEST_F(Fx3ChipTest, ACameraImageInRamBringsTheCameraBackWithItsVersion) {
  winsim::World::Get().Attach(ProgramModeCamera());
  ASSERT_TRUE(EnterProgramMode("cam"));
  ASSERT_TRUE(Listed(1));
  // A camera-role image started from RAM replaces the boot loader with the camera, whose extension
  // unit reports the image's four version bytes.
  RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 2, 3}));
  const std::optional<winsim::SimCamera> camera = winsim::World::Get().Find("cam");
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->extensionUnit->firmwareVersion, (std::array<uint8_t, 4>{25, 1, 2, 3}));
  // No bus device remains, and the library lists nothing.
  EXPECT_TRUE(winsim::World::Get().BusDevices().empty());
  CCyUSBDevice library;
  EXPECT_EQ(library.DeviceCount(), 0);
}

// Whether camera `id`'s flash module answers with its bootloader.
bool FlashModuleInBootloader(const std::string& id) {
  // dynamic_pointer_cast gives null when nothing, or a device of another type, sits at the
  // module's address, so the function returns false.
  const auto port = std::dynamic_pointer_cast<winsim::KoraModule::Port>(
      winsim::World::Get().Device(id)->Unit()->Bus().Find(testsupport::kMcuAddress));
  return port && port->Module().InBootloader();
}

// What the module stores (its flash, its EEPROM) comes back with the camera; the rest powers up as described: the
// image processor's registers, the bridge's bootloader-mode byte, the flash module's bootloader session.
TEST_F(Fx3ChipTest, ACameraBackFromProgramModeKeepsWhatItsModuleStores) {
  winsim::SimCamera described =
      testsupport::KoraCamera("cam", 0, testsupport::ModuleFlashOf(0, testsupport::KoraFile()));
  described.extensionUnit->i2cDevices.push_back(testsupport::ImageProcessor());
  described.extensionUnit->i2cDevices.push_back(testsupport::RegisterSpace(testsupport::kEepromAddress));
  winsim::World::Get().Attach(described);
  const Blob stored{0x03, 0xA5, 0x5A};
  // EEPROM contents that must survive program mode.
  winsim::PokeModule("cam", testsupport::kEepromAddress, 0x0100, stored);
  // An image processor register that must come back as zero.
  winsim::PokeModule("cam", testsupport::kImageProcessorAddress, 0x5006, Blob{0x12, 0x34});
  // Writing 1 to selector 12 puts the flash module into its bootloader, which the next line
  // checks.
  ASSERT_TRUE(SetUnitByte("cam", 12, 1));
  ASSERT_TRUE(FlashModuleInBootloader("cam"));

  ASSERT_TRUE(EnterProgramMode("cam"));
  ASSERT_TRUE(Listed(1));
  RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {25, 1, 2, 3}));
  ASSERT_TRUE(winsim::World::Get().Find("cam"));
  EXPECT_EQ(winsim::PeekModule("cam", testsupport::kEepromAddress, 0x0100, 3), stored);
  // The image processor's registers power up as zero.
  EXPECT_EQ(winsim::PeekModule("cam", testsupport::kImageProcessorAddress, 0x5006, 2), (Blob{0x00, 0x00}));
  // The bridge's bootloader-mode byte is back to 0.
  EXPECT_EQ(winsim::BridgeStateOf("cam").bootloaderMode, 0);
  EXPECT_FALSE(FlashModuleInBootloader("cam"));
}

TEST_F(Fx3ChipTest, ProgramModeArrivesAtOnceAfterItsDelayOrNever) {
  winsim::SimCamera camera = ProgramModeCamera();
  camera.programMode.delayMs = 100000;  // 1 s at the scale
  winsim::World::Get().Attach(camera);
  ASSERT_TRUE(EnterProgramMode("cam"));
  // The boot loader is not on the bus yet, but its identity already exists.
  EXPECT_TRUE(winsim::World::Get().BusDevices().empty());
  EXPECT_TRUE(winsim::BusIdentity("cam"));  // on its way
  winsim::SetSleepScale(0.0);               // the scaled delay has now passed
  // The pending camera is detached before being attached again with a short delay.
  winsim::World::Get().Detach("cam");
  camera.programMode.delayMs = 1;
  winsim::World::Get().Attach(camera);
  ASSERT_TRUE(EnterProgramMode("cam"));
  // At scale 0, the 1 ms delay takes no time, so the boot loader is on the bus when the request
  // returns.
  EXPECT_EQ(winsim::World::Get().BusDevices().size(), 1u);

  camera.programMode = {};
  // With never set, the camera leaves and nothing arrives on the bus.
  camera.programMode.never = true;
  winsim::World::Get().Clear();
  winsim::World::Get().Attach(camera);
  ASSERT_TRUE(EnterProgramMode("cam"));
  EXPECT_FALSE(winsim::World::Get().Find("cam"));
  EXPECT_TRUE(winsim::World::Get().BusDevices().empty());
}

// What makes the chip leave the bus and come back in another role: it is listed again no sooner than its restart
// time (250 ms of device time) after the request that restarted it.
struct RestartCase {
  const char* name;
  // Puts the device in the world.
  std::function<void()> attach;
  // Sends the request that makes it leave the bus.
  std::function<void()> restart;
  uint16_t pid;  // of the role it comes back in
};

class Fx3Restart : public Fx3ChipTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(Fx3Restart, ComesBackAfterItsRestartTime) {
  GetParam().attach();
  // Taken before the restart request, so the bound below counts from that request.
  const auto start = std::chrono::steady_clock::now();
  GetParam().restart();
  ASSERT_TRUE(Listed(1));
  // The 250 ms of device time is converted with DeviceTime before being compared with elapsed wall
  // time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, winsim::DeviceTime(std::chrono::milliseconds(250)));
  CCyUSBDevice library;
  ASSERT_TRUE(library.Open(0));
  EXPECT_EQ(library.ProductID(), GetParam().pid);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Fx3Restart,
    testing::Values(RestartCase{"ProgramMode", [] { winsim::World::Get().Attach(ProgramModeCamera()); },
                                [] { ASSERT_TRUE(EnterProgramMode("cam")); }, 0x00F3},
                    RestartCase{
                        "JumpIntoTheProgrammer", [] { winsim::AttachFx3(winsim::Fx3Chip("cam")); },
                        [] {
                          // Called by class name, which the helper's public static declaration
                          // allows.
                          Fx3ChipTest::RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0}));
                        },
                        0x4720},
                    RestartCase{"RestartWithNoImage",
                                [] { winsim::AttachFx3(winsim::Fx3Chip("cam", winsim::Fx3Role::kProgrammer)); },
                                [] { ASSERT_TRUE(Fx3ChipTest::Vendor(true, 0xB1, 0, 0, Blob(1))); }, 0x00F3}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a camera's boot loader comes up, from the camera's description in a world file: on the camera's port, or on
// the connector's USB 2.0 companion port at high speed when the camera runs at SuperSpeed and its program mode names
// one; below SuperSpeed with a 64-byte endpoint 0.
struct BootLoaderPlace {
  const char* name;
  const char* members;  // of the camera, which sits on port 13 of the root hub
  // The port the boot loader must appear on.
  int port;
  // The speed value the boot loader's identity must report.
  uint8_t speed;
  uint16_t maxPacketSize;             // of endpoint 0, as the library reports it
  std::array<uint8_t, 2> descriptor;  // the device descriptor's bcdUSB low byte and bMaxPacketSize0
};

class Fx3BootLoaderPlace : public Fx3ChipTest, public testing::WithParamInterface<BootLoaderPlace> {};

TEST_P(Fx3BootLoaderPlace, FollowsTheCamerasConnector) {
  // The members are appended after the raw string's trailing ", ", and "}]}" closes the entry.
  winsim::World::Get().LoadJson(
      R"json({"cameras": [{"id": "cam", "vid": "0x04B4", "pid": "0x00F3", "extensionUnit": {},
                           "locationPath": "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(13)#USBMI(0)", )json" +
      std::string(GetParam().members) + "}]}");
  ASSERT_TRUE(EnterProgramMode("cam"));
  ASSERT_TRUE(Listed(1));
  const std::optional<winsim::UsbIdentity> identity = winsim::BusIdentity("cam");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->usb.port, GetParam().port);
  EXPECT_EQ(identity->usb.speed, GetParam().speed);
  // The camera's path cut at the boot loader's port.
  EXPECT_EQ(identity->locationPath, L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(" + std::to_wstring(GetParam().port) + L")");
  const std::array<uint8_t, 18> descriptor = winsim::World::Get().BusDeviceOf("cam")->DeviceDescriptor();
  // Byte 2 is bcdUSB's low byte and byte 7 is bMaxPacketSize0. At SuperSpeed the latter is an
  // exponent, so 9 gives 2^9 = 512; below SuperSpeed it is the size itself, 64.
  EXPECT_EQ((std::array<uint8_t, 2>{descriptor[2], descriptor[7]}), GetParam().descriptor);
  CCyUSBDevice library;
  ASSERT_TRUE(library.Open(0));
  EXPECT_EQ(library.ControlEndPoint()->MaxPacketSize(), GetParam().maxPacketSize);
}

// A companion port moves the boot loader only for a camera at SuperSpeed; the HighSpeed case stays
// on port 13.
INSTANTIATE_TEST_SUITE_P(
    Placements, Fx3BootLoaderPlace,
    testing::Values(BootLoaderPlace{"SuperSpeedWithACompanion",
                                    R"("usb": {"port": 13, "speed": 3}, "programMode": {"companionPort": 3})",
                                    3,
                                    2,
                                    64,
                                    {0x00, 64}},
                    BootLoaderPlace{"SuperSpeedAlone", R"("usb": {"port": 13, "speed": 3})", 13, 3, 512, {0x20, 9}},
                    BootLoaderPlace{"HighSpeed",
                                    R"("usb": {"port": 13, "speed": 2}, "programMode": {"companionPort": 3})",
                                    13,
                                    2,
                                    64,
                                    {0x00, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fx3ChipTest, RestartBootsTheMediumWrittenLast) {
  winsim::World::Get().Attach(ProgramModeCamera());
  ASSERT_TRUE(EnterProgramMode("cam"));
  ASSERT_TRUE(Listed(1));
  RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0}));
  ASSERT_TRUE(Listed(1));
  // The third argument is the section data size, so the image is 4 + 8 + 2048 + 8 = 2068 bytes.
  const Blob camera = winsim::Fx3RoleImage(winsim::Fx3ImageRole::kCamera, {26, 2, 0, 0}, 2048);
  Blob broken = camera;
  // Byte 40 lies in the section data under the CRC, so the EEPROM gets an image whose check fails.
  broken[40] ^= 0xFF;
  ASSERT_TRUE(Out(0xBA, 0, 0, broken));
  // The 0xB1 read restarts the chip, which comes back in the role the EEPROM image gives only when
  // its check holds.
  ASSERT_TRUE(Vendor(true, 0xB1, 0, 0, Blob(1)));
  EXPECT_EQ(winsim::Fx3RoleOf("cam"), winsim::Fx3Role::kBootLoader) << "no valid image: the boot loader comes back";

  ASSERT_TRUE(Listed(1));
  RunInRam(winsim::Fx3RoleImage(winsim::Fx3ImageRole::kProgrammer, {1, 0, 0, 0}));
  ASSERT_TRUE(Listed(1));
  // The valid image goes in as 2048 bytes at offset 0, then the remaining 2068 - 2048 = 20 bytes
  // at offset 2048.
  ASSERT_TRUE(Out(0xBA, 0, 0, Blob(camera.begin(), camera.begin() + 2048)));
  ASSERT_TRUE(Out(0xBA, 0, 2048, Blob(camera.begin() + 2048, camera.end())));
  ASSERT_TRUE(Vendor(true, 0xB1, 0, 0, Blob(1)));
  const std::optional<winsim::SimCamera> back = winsim::World::Get().Find("cam");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->extensionUnit->firmwareVersion, (std::array<uint8_t, 4>{26, 2, 0, 0}));
}

TEST_F(Fx3ChipTest, APowerLossKeepsTheMediumAndTheChipBootsItWhenPluggedAgain) {
  winsim::SimFx3 chip = winsim::Fx3Chip("chip", winsim::Fx3Role::kProgrammer);
  chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  chip.identity.usbFaults->Add(
      {winsim::UsbRequest::Control(0x40, 0xBA), winsim::FaultSchedule::Once(1), winsim::Fault::PowerLoss(100)});
  winsim::AttachFx3(chip);
  EXPECT_TRUE(Out(0xBA, 0, 0, Blob(2048, 0x11)));
  EXPECT_FALSE(Out(0xBA, 0, 2048, Blob(2048, 0x22)));
  CCyUSBDevice library;
  // After the loss, the chip is off the bus.
  EXPECT_EQ(library.DeviceCount(), 0);
  EXPECT_EQ(winsim::Fx3Eeprom("chip", 2047, 3), (Blob{0x11, 0x22, 0x22}));  // 100 bytes of the second write landed
  // The same library object counts the chip again after the replug, and it comes back as the boot
  // loader.
  winsim::ReplugFx3("chip");
  EXPECT_EQ(library.DeviceCount(), 1);
  EXPECT_EQ(winsim::Fx3RoleOf("chip"), winsim::Fx3Role::kBootLoader);
  EXPECT_EQ(winsim::BusIdentity("chip")->pid, 0x00F3);
}

TEST_F(Fx3ChipTest, LibraryListsOnlyPresentVendorDriverDevicesAndRefusesOneInUse) {
  winsim::SimFx3 winusb = winsim::Fx3Chip("winusb", winsim::Fx3Role::kBootLoader, 1);
  winusb.identity.driver = winsim::UsbDriver::kWinUsb;
  winsim::SimFx3 absent = winsim::Fx3Chip("absent", winsim::Fx3Role::kBootLoader, 2);
  absent.identity.present = false;
  winsim::SimFx3 busy = winsim::Fx3Chip("busy", winsim::Fx3Role::kBootLoader, 4);
  busy.identity.inUse = true;
  // The library counts two of the four chips. The WinUSB-driver chip and the absent one are not
  // listed, and device 0 is the programmer.
  for (const auto& chip : {winusb, absent, winsim::Fx3Chip("first", winsim::Fx3Role::kProgrammer, 5), busy})
    winsim::AttachFx3(chip);
  CCyUSBDevice library;
  ASSERT_EQ(library.DeviceCount(), 2);
  ASSERT_TRUE(library.Open(0));
  EXPECT_EQ(library.ProductID(), 0x4720);
  // Index 1 is in use, so its open fails and leaves the object closed rather than still holding
  // device 0.
  EXPECT_FALSE(library.Open(1));
  EXPECT_FALSE(library.IsOpen());
  // No handle stays open after the failed open.
  EXPECT_EQ(winsim::OpenHandleCount(), 0u);
}

TEST_F(Fx3ChipTest, WorldFileDescribesBusDevices) {
  winsim::World::Get().LoadJson(R"json({"cameras": [
    {"kind": "fx3", "id": "loader", "instance": "5&ABC&0&2", "locationPath": "PCIROOT(0)#USB(2)",
     "usb": {"port": 2}, "eepromDeviceSize": 4096, "eepromDevices": 8, "busyPolls": null},
    {"kind": "usbDevice", "id": "foreign", "vid": "0x046D", "pid": "0x0825", "friendlyName": "Foreign",
     "usb": {"port": 4}}]})json");
  const std::optional<winsim::UsbIdentity> loader = winsim::BusIdentity("loader");
  ASSERT_TRUE(loader);
  // An fx3 entry with no role comes up as the boot loader.
  EXPECT_EQ(loader->pid, 0x00F3);
  // The VID and the boot loader's PID are joined with the file's instance segment.
  EXPECT_EQ(winsim::InstanceIdOf(*loader), "USB\\VID_04B4&PID_00F3\\5&ABC&0&2");
  EXPECT_EQ(winsim::FriendlyNameOf(*winsim::BusIdentity("foreign")), "Foreign");
  CCyUSBDevice library;
  // Both entries are listed: the fx3 chip and the foreign device.
  EXPECT_EQ(library.DeviceCount(), 2);
  EXPECT_FALSE(Out(0x01, 0, 0, {}, 1));  // the foreign device stalls everything
  // An fx3 entry naming the role "camera" is rejected with WorldError.
  EXPECT_THROW(winsim::World::Get().LoadJson(R"({"cameras": [{"kind": "fx3", "id": "x", "role": "camera"}]})"),
               winsim::WorldError);
}

}  // namespace
