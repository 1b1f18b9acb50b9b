// The FX20 in programming mode from the host's side of the platform: its interface listed by SetupAPI and the
// configuration manager, opened with CreateFileW and WinUSB (its limits on a control transfer's size and time), and
// its requests answered as golden bytes.
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <usbiodef.h>
#include <winsim/Fx20Chip.h>
#include <winsim/UsbBus.h>
#include <winsim/World.h>
#include <winusb.h>

#include "faults/FaultyUsbDevice.h"

namespace {

using winsim::Blob;

// The chip's interface path. The SetupAPI and configuration manager checks compare against it
// character for character, and they derive the expected buffer sizes from its length.
const std::wstring kPath = L"\\\\?\\usb#vid_04b4&pid_00e1#5&fx20&0&4#{01234567-2a4f-49ee-8dd3-fadea377234a}";
// The last segment of this instance ID, lower-cased, is the third '#'-separated segment of kPath.
// Looking up interfaces by this instance therefore finds that path.
const std::wstring kInstance = L"USB\\VID_04B4&PID_00E1\\5&FX20&0&4";

// Each test starts from an empty world with one chip named "fx20" attached. Tests that need other
// settings attach a changed chip after SetUp, and TearDown releases whatever Open acquired.
class Fx20Programmer : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing before attaching keeps devices, request logs and faults of an earlier test out of
    // this one.
    winsim::World::Get().Clear();
    winsim::AttachFx20(winsim::Fx20Chip("fx20"));
  }
  void TearDown() override {
    // The WinUSB handle is freed before the file handle it was made from is closed. Both checks
    // cover tests that never call Open.
    if (usb_ != nullptr) WinUsb_Free(usb_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    winsim::World::Get().Clear();
  }

  void Open() {
    // Opened shared and with FILE_FLAG_OVERLAPPED, which WinUsb_Initialize needs, as
    // OpeningNeedsOverlappedIoAndOneOpenerAtATime shows.
    file_ = CreateFileW(kPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WinUsb_Initialize(file_, &usb_));
  }

  // One control transfer: its result and the data stage afterwards.
  bool Transfer(std::array<uint8_t, 8> setup, Blob& data) {
    WINUSB_SETUP_PACKET packet;
    // The eight bytes follow the USB setup packet order, which is also WINUSB_SETUP_PACKET's
    // layout: request type, request, then little-endian Value, Index and Length. RamWrite(16) thus
    // gives Value 0x8000, Index 0x1000 and Length 16.
    std::memcpy(&packet, setup.data(), sizeof packet);
    ULONG done = 0;
    // The buffer size comes from the blob, while the packet's Length sets the data stage; every
    // caller here keeps the two equal.
    const BOOL ok = WinUsb_ControlTransfer(usb_, packet, data.data(), static_cast<ULONG>(data.size()), &done, nullptr);
    // A successful transfer must report exactly the requested data stage as moved, and a failed
    // one must report zero, so short transfers show up as failures.
    EXPECT_EQ(done, ok ? packet.Length : 0u);
    return ok != FALSE;
  }

  // Sets the default pipe's transfer time-out.
  bool SetTimeout(ULONG milliseconds) {
    // Pipe 0 is the default control pipe. The policy takes the value by address with its size, and
    // 0 means no time-out, which the HungTransfer "None" case relies on.
    return WinUsb_SetPipePolicy(usb_, 0, PIPE_TRANSFER_TIMEOUT, sizeof milliseconds, &milliseconds) != FALSE;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  WINUSB_INTERFACE_HANDLE usb_ = nullptr;
};

// A write of `length` bytes to the chip's RAM at its load address.
std::array<uint8_t, 8> RamWrite(uint16_t length) {
  // Index 0x1000 and Value 0x8000 combine as Index << 16 | Value into the load address 0x10008000,
  // which DataStageLimit reads back. The length goes little-endian into the last two bytes, so
  // 4097 becomes 0x01, 0x10.
  return {0x40, 0xA0, 0x00, 0x80, 0x00, 0x10, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
}

TEST_F(Fx20Programmer, InterfaceListedByClassAndByInstance) {
  const GUID fx20 = winsim::kFx20InterfaceClass;
  // Only present devices exposing the class are listed. The chip from SetUp is the only one, so
  // index 0 must exist and index 1 must not.
  HDEVINFO set = SetupDiGetClassDevsW(&fx20, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &fx20, 0, &data));
  DWORD required = 0;
  // The call with no buffer is the size query: it is meant to fail with ERROR_INSUFFICIENT_BUFFER
  // while still reporting the size.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size covers the fixed part up to DevicePath, plus the path and its terminating null in
  // WCHARs.
  EXPECT_EQ(required, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (kPath.size() + 1) * sizeof(WCHAR));
  // uint64_t storage aligns the structure. required / 8 + 1 words always cover required bytes; for
  // example, 130 bytes get 17 words, which is 136 bytes.
  std::vector<uint64_t> storage(required / 8 + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  // cbSize must hold the size of the fixed structure, not of the buffer. A value of 0 is refused
  // with ERROR_INVALID_USER_BUFFER.
  detail->cbSize = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(std::wstring(detail->DevicePath), kPath);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &fx20, 1, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);

  // A mutable copy is needed because the configuration manager takes a non-const device ID
  // pointer.
  std::wstring instance = kInstance;
  ULONG length = 0;
  // The GUIDs are copied into locals for the same reason: these functions take non-const GUID
  // pointers.
  GUID fx20Class = fx20, usbClass = GUID_DEVINTERFACE_USB_DEVICE;
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &fx20Class, instance.data(), 0), CR_SUCCESS);
  // The result is a multi-string: the path, its null, and the final null ending the list, so the
  // size is the path length plus 2 characters.
  ASSERT_EQ(length, kPath.size() + 2);
  std::vector<WCHAR> list(length);
  // A buffer one character short is refused with CR_BUFFER_SMALL rather than filled with a
  // truncated path.
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&fx20Class, instance.data(), list.data(), length - 1, 0), CR_BUFFER_SMALL);
  ASSERT_EQ(CM_Get_Device_Interface_ListW(&fx20Class, instance.data(), list.data(), length, 0), CR_SUCCESS);
  EXPECT_EQ(std::wstring(list.data()), kPath);
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &usbClass, instance.data(), 0), CR_SUCCESS);
  // Filling with 'x' first means the comparison proves the call wrote the path's terminating null
  // itself.
  list.assign(length, L'x');
  ASSERT_EQ(CM_Get_Device_Interface_ListW(&usbClass, instance.data(), list.data(), length, 0), CR_SUCCESS);
  // The same instance also exposes the generic USB device interface class, whose path differs from
  // kPath only in the class GUID at its end.
  EXPECT_EQ(std::wstring(list.data()),
            L"\\\\?\\usb#vid_04b4&pid_00e1#5&fx20&0&4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  std::wstring other = L"USB\\VID_04B4&PID_00F3\\X";
  ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &fx20Class, other.data(), 0), CR_SUCCESS);
  // An instance with no interface of the class yields an empty multi-string, which is just the
  // final null, so the length is 1.
  EXPECT_EQ(length, 1u);
}

TEST_F(Fx20Programmer, OpeningNeedsOverlappedIoAndOneOpenerAtATime) {
  // Share mode 0 and no FILE_FLAG_OVERLAPPED: CreateFileW succeeds, and only WinUsb_Initialize
  // refuses the handle.
  HANDLE plain = CreateFileW(kPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  WINUSB_INTERFACE_HANDLE usb = nullptr;
  EXPECT_FALSE(WinUsb_Initialize(plain, &usb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // While the plain handle stays open, a second opener is refused, even with overlapped I/O.
  EXPECT_EQ(CreateFileW(kPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(plain);
  // Once the plain handle is closed, the fixture's open succeeds, so the earlier refusal came from
  // the other opener.
  Open();
  // A path with the chip's vendor and product but an instance no device has is reported as not
  // found, not as access denied.
  EXPECT_EQ(CreateFileW(L"\\\\?\\usb#vid_04b4&pid_00e1#nothing#{x}", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Fx20Programmer, InUseRefusesTheOpen) {
  winsim::SimFx20 chip = winsim::Fx20Chip("fx20");
  // Marked in use, the chip refuses even the first open, with the same error a second opener gets.
  chip.identity.inUse = true;
  winsim::AttachFx20(chip);
  EXPECT_EQ(CreateFileW(kPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Sector erase, block write into the erased sector, its read-back, a block written again without an erase (its bits
// only clear), RAM at the load address and requests the chip refuses.
TEST_F(Fx20Programmer, RequestsFromTheChipsSide) {
  Open();
  Blob none;
  // The status byte starts at 0xAA, so reading back 0x00 shows the chip wrote it.
  Blob status(1, 0xAA);
  EXPECT_TRUE(Transfer({0x40, 0xB4, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, none));  // erase sector 1
  EXPECT_TRUE(Transfer({0xC0, 0xB5, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}, status));
  EXPECT_EQ(status, Blob{0x00});
  Blob block(2048, 0xF0);
  block[0] = 0x12;
  // Index 0x20 selects block 32. With 2048-byte blocks, it starts at 32 × 2048 = 0x10000, the
  // first byte of the sector erased above.
  EXPECT_TRUE(Transfer({0x40, 0xB2, 0x00, 0x00, 0x20, 0x00, 0x00, 0x08}, block));  // block 32: sector 1
  Blob back(2048);
  EXPECT_TRUE(Transfer({0xC0, 0xB3, 0x00, 0x00, 0x20, 0x00, 0x00, 0x08}, back));
  EXPECT_EQ(back, block);
  // A write without an erase ANDs into the flash. The first byte becomes 0x12 & 0x0F = 0x02 and
  // each other byte 0xF0 & 0x0F = 0x00, which is what the flash read below expects.
  Blob again(2048, 0x0F);
  EXPECT_TRUE(Transfer({0x40, 0xB2, 0x00, 0x00, 0x20, 0x00, 0x00, 0x08}, again));
  EXPECT_EQ(winsim::Fx20FpgaFlash("fx20", 0x10000, 4), (Blob{0x02, 0x00, 0x00, 0x00}));
  Blob firmware = {1, 2, 3};
  // Index 0x1000 and Value 0x8200 give 0x10008200.
  EXPECT_TRUE(Transfer({0x40, 0xA0, 0x00, 0x82, 0x00, 0x10, 0x03, 0x00}, firmware));  // 0x10008200
  EXPECT_EQ(winsim::Fx20Ram("fx20", 0x10008200, 3), firmware);
  EXPECT_TRUE(Transfer({0x40, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, none));
  Blob refused(16);
  // Index 0x1008 places this write at 0x10080000. The chip stalls it, and WinUSB reports
  // ERROR_GEN_FAILURE.
  EXPECT_FALSE(Transfer({0x40, 0xA0, 0x00, 0x00, 0x08, 0x10, 0x10, 0x00}, refused));  // past the RAM
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  // Index 0x0400 is block 1024, which starts 1024 × 2048 bytes, or 2 MiB, into the flash.
  EXPECT_FALSE(Transfer({0x40, 0xB2, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08}, block));  // past the flash
  EXPECT_FALSE(Transfer({0x40, 0xB1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, none));
  // Refused requests still reach the chip and are logged with a false result, so all ten transfers
  // above appear, in order.
  const std::vector<winsim::BusRequest> log = winsim::BusRequests("fx20");
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[0], (winsim::BusRequest{0xB4, false, 0, 1, 0, {}, true}));
  // Entry 7 is the refused RAM write. The log keeps its raw Value and Index, its 16-byte data
  // stage and a false result.
  EXPECT_EQ(log[7], (winsim::BusRequest{0xA0, false, 0x0000, 0x1008, 16, refused, false}));
}

// The device leaves: the open interface finds no device.
TEST_F(Fx20Programmer, TransfersFailOnceTheDeviceLeft) {
  Open();
  // The handles stay open, but transfers through them now fail with ERROR_DEVICE_NOT_CONNECTED.
  winsim::World::Get().Detach("fx20");
  Blob none;
  EXPECT_FALSE(Transfer({0x40, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

// A world file's entry: the chip with its defaults, reachable as the attached one is.
TEST_F(Fx20Programmer, WorldFileEntry) {
  // The entry gives only kind, id, instance, port and flash size; the PID and driver checked below
  // come from the chip's defaults.
  winsim::World::Get().LoadJson(R"({"cameras": [{"kind": "fx20", "id": "fx20", "instance": "5&FX20&0&4",
                                     "usb": {"port": 4}, "fpgaFlashSize": 131072}]})");
  const std::optional<winsim::UsbIdentity> identity = winsim::BusIdentity("fx20");
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->pid, 0x00E1);
  EXPECT_EQ(identity->driver, winsim::UsbDriver::kWinUsb);
  Open();
  Blob block(2048);
  // 131072 bytes of flash are 64 blocks of 2048, so block 0x3F (63) is the last and 0x40 is
  // refused.
  EXPECT_TRUE(Transfer({0x40, 0xB2, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x08}, block));  // the last block
  EXPECT_FALSE(Transfer({0x40, 0xB2, 0x00, 0x00, 0x40, 0x00, 0x00, 0x08}, block));
}

// A control transfer's data stage: WinUSB refuses one above 4096 bytes before anything reaches the device.
struct DataStage {
  // The data stage length, used both in the setup packet and as the blob's size.
  uint16_t length;
  // Whether WinUSB lets the transfer through to the chip.
  bool accepted;
};

class DataStageLimit : public Fx20Programmer, public testing::WithParamInterface<DataStage> {};

// 4096 passes and 4097 fails before reaching the chip, with an empty log and
// ERROR_INVALID_PARAMETER. The limit is therefore WinUSB's, not the chip RAM's.
TEST_P(DataStageLimit, RefusesMoreThan4096Bytes) {
  Open();
  Blob data(GetParam().length, 0x5A);
  EXPECT_EQ(Transfer(RamWrite(GetParam().length), data), GetParam().accepted);
  const std::vector<winsim::BusRequest> log = winsim::BusRequests("fx20");
  if (GetParam().accepted) {
    ASSERT_EQ(log.size(), 1u);
    // An accepted write lands in full at the load address 0x10008000.
    EXPECT_EQ(winsim::Fx20Ram("fx20", 0x10008000, data.size()), data);
    return;
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(log.empty());
}

// Tests are named by length, e.g. Lengths/DataStageLimit.RefusesMoreThan4096Bytes/4097.
INSTANTIATE_TEST_SUITE_P(Lengths, DataStageLimit,
                         testing::Values(DataStage{2048, true}, DataStage{4096, true}, DataStage{4097, false},
                                         DataStage{65535, false}),
                         [](const auto& info) { return std::to_string(info.param.length); });

// The default pipe's transfer time-out ends a request the device never answers: WinUSB cancels it, so it never
// reaches the device, even when the device would answer later. A time-out of 0 waits as long as the device does.
struct HungCase {
  // Used as the test's name suffix.
  const char* name;
  // Set as the default pipe's transfer time-out; 0 means none.
  ULONG timeoutMs;
  bool answered;  // the request waits for the device rather than for its time-out
};

class HungTransfer : public Fx20Programmer, public testing::WithParamInterface<HungCase> {};

TEST_P(HungTransfer, EndsAtThePipeTimeOut) {
  constexpr auto kLimit = std::chrono::seconds(10);  // guards against a hang only
  // The gate is shared between the test and the fault. The fault holds the request at the gate
  // until Open and counts the arrivals that WaitArrivals waits for.
  const auto gate = std::make_shared<winsim::RequestGate>();
  winsim::SimFx20 chip = winsim::Fx20Chip("fx20");
  chip.identity.usbFaults = std::make_shared<winsim::FaultPlan<winsim::UsbRequest>>();
  // Once() makes only the first request hang, so the request at the end of the test goes straight
  // through.
  chip.identity.usbFaults->Add({nullptr, winsim::FaultSchedule::Once(), winsim::Fault::Hang(gate)});
  winsim::AttachFx20(chip);
  Open();
  ASSERT_TRUE(SetTimeout(GetParam().timeoutMs));
  Blob data(16, 0x77);
  const auto start = std::chrono::steady_clock::now();
  // The transfer blocks, so it runs on its own thread. GetLastError is per thread, so it is read
  // inside the lambda right after the call. data outlives the thread because get() is awaited
  // below.
  auto transfer = std::async(std::launch::async, [&] {
    const bool ok = Transfer(RamWrite(16), data);
    return std::make_pair(ok, GetLastError());
  });
  // Waits until the request is held at the gate, so the checks below start from a request the
  // device already has.
  ASSERT_TRUE(gate->WaitArrivals(1, kLimit));
  if (GetParam().answered) {
    // With no time-out, the transfer is still pending after 400 ms. Only opening the gate lets the
    // device answer.
    EXPECT_EQ(transfer.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    gate->Open();
  }
  ASSERT_EQ(transfer.wait_for(kLimit), std::future_status::ready);
  const auto [ok, error] = transfer.get();
  // In the time-out case this is the first Open, releasing the request still held at the gate.
  gate->Open();
  EXPECT_EQ(ok, GetParam().answered);
  if (!GetParam().answered) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // The failure arrives no sooner than the time-out, measured from before the transfer started.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(GetParam().timeoutMs));
  }
  // A cancelled request is not logged. The log holds one request when answered and none after the
  // time-out.
  EXPECT_EQ(winsim::BusRequests("fx20").size(), GetParam().answered ? 1u : 0u);
  // The fault fired once already, so this request completes under the same time-out setting.
  EXPECT_TRUE(Transfer(RamWrite(16), data)) << "the pipe serves the next request";
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, HungTransfer,
                         testing::Values(HungCase{"Of200Ms", 200, false}, HungCase{"None", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
