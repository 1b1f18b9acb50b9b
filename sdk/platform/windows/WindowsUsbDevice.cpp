// The FX20 programming device over SetupAPI, the configuration manager and WinUSB: finding and opening its
// interface, and the vendor requests that erase and write the FPGA's flash and load the FX20 firmware.
#include "WindowsUsbDevice.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <vector>

#include <setupapi.h>
#include <usbiodef.h>

#include "Logger.h"
#include "ProgressReporter.h"
#include "ScopedHandle.h"

namespace ZkFX20Internal {

namespace {

// The FX20's own device interface class.
constexpr GUID kFx20InterfaceClass = {0x01234567, 0x2A4F, 0x49EE, {0x8D, 0xD3, 0xFA, 0xDE, 0xA3, 0x77, 0x23, 0x4A}};
// Set on the control pipe of each opened interface, so a stalled request fails after five seconds
// instead of blocking.
constexpr ULONG kPipeTimeoutMs = 5000;
// In WCHARs, both the buffer size and the length passed to CM_Get_Device_IDW.
constexpr ULONG kInstanceIdLength = 200;

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kEraseSector = 0xB4;
constexpr uint8_t kEraseStatus = 0xB5;
constexpr uint8_t kWriteBlock = 0xB2;
constexpr uint8_t kBlockStatus = 0xB3;
constexpr uint8_t kWriteFirmware = 0xA0;
constexpr uint8_t kStartFirmware = 0xE0;
// One erase request goes out per started 64 KiB sector of the bitstream.
constexpr uint64_t kSectorSize = 65536;
// Every FPGA block goes out at this full size with its tail zero-filled; firmware blocks go out at
// their true length.
constexpr uint64_t kFpgaBlockSize = 2048;
constexpr uint64_t kFirmwareBlockSize = 512;
constexpr uint32_t kFirmwareLoadAddress = 0x10008000;
// Progress is reported on blocks 0, 10, 20 and so on; Done() covers the end.
constexpr uint64_t kProgressEvery = 10;  // blocks

// Up to 4 hexadecimal digits at `at`; false when there is none.
bool ParseHex4(const std::wstring& text, std::size_t at, uint16_t& value) {
  // Stops at the fourth digit or the first non-hexadecimal character: "12ab&" gives 0x12AB from 4
  // digits, "7z" gives 0x7 from 1, "z" gives false. The | 0x20 folds 'A' to 'F' to lower case
  // before subtracting.
  uint32_t number = 0;
  std::size_t digits = 0;
  for (; digits < 4 && at + digits < text.size() && std::iswxdigit(text[at + digits]); ++digits) {
    const wchar_t c = text[at + digits];
    number = number * 16 + static_cast<uint32_t>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
  }
  value = static_cast<uint16_t>(number);
  return digits > 0;
}

ScopedDeviceInfoSet ClassDevices(const GUID* classGuid, PCWSTR enumerator, DWORD flags) {
  HDEVINFO set = SetupDiGetClassDevsW(classGuid, enumerator, nullptr, flags);
  // SetupAPI reports failure as INVALID_HANDLE_VALUE; it becomes null so callers can test the
  // holder with !set.
  return ScopedDeviceInfoSet(set == INVALID_HANDLE_VALUE ? nullptr : set);
}

// The device path of the set's interface, or none.
std::optional<std::wstring> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  DWORD required = 0;
  // The first call, with no buffer, only reports the needed size and returns failure; its result
  // is not checked.
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
  // The buffer is held in 8-byte units so the structure is suitably aligned; 13 bytes round up to
  // 2 units, 16 bytes.
  std::vector<uint64_t> storage((required + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  // cbSize must be the size of the fixed structure, not of the whole buffer.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr)) return std::nullopt;
  return std::wstring(detail->DevicePath);
}

bool Matches(const std::wstring& text, uint16_t vid, uint16_t pid) {
  uint16_t foundVid = 0, foundPid = 0;
  return ParseVidPid(text, foundVid, foundPid) && foundVid == vid && foundPid == pid;
}

}  // namespace

bool ParseVidPid(const std::wstring& path, uint16_t& vid, uint16_t& pid) {
  std::wstring lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  const std::size_t vidAt = lower.find(L"vid_");
  const std::size_t pidAt = lower.find(L"pid_");
  // Only the first occurrence of each tag is used, and both must be present.
  if (vidAt == std::wstring::npos || pidAt == std::wstring::npos) return false;
  uint16_t parsedVid = 0, parsedPid = 0;
  if (!ParseHex4(lower, vidAt + 4, parsedVid) || !ParseHex4(lower, pidAt + 4, parsedPid)) return false;
  vid = parsedVid;
  pid = parsedPid;
  return true;
}

WindowsUsbDevice::~WindowsUsbDevice() { close(); }

void WindowsUsbDevice::setError(const std::string& text) {
  error = text;
  LogError("[ZkFX20] {}", text);
}

WindowsUsbDevice::PathOpen WindowsUsbDevice::openPath(const wchar_t* path) {
  // WinUsb_Initialize needs a handle opened with FILE_FLAG_OVERLAPPED.
  file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Access denied and sharing violation mean another holder has the device, which ends open()'s
    // search; every other error lets the search go on.
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? PathOpen::kInUse : PathOpen::kFailed;
  }
  if (!WinUsb_Initialize(file, &winusb)) {
    winusb = nullptr;
    // The file handle is closed again so a failed open leaves the object closed.
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return PathOpen::kFailed;
  }
  ULONG timeout = kPipeTimeoutMs;
  // Policy on pipe 0, the control pipe every request here uses; its result is not checked.
  WinUsb_SetPipePolicy(winusb, 0, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
  return PathOpen::kOpened;
}

bool WindowsUsbDevice::openByInterfaceClass(uint16_t vid, uint16_t pid, bool& inUse) {
  const ScopedDeviceInfoSet set = ClassDevices(&kFx20InterfaceClass, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (!set) return false;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // The loop ends when enumeration runs out of interfaces; paths without a matching vid and pid
  // are skipped.
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kFx20InterfaceClass, index, &data); ++index) {
    const std::optional<std::wstring> path = InterfacePath(set.get(), data);
    if (!path || !Matches(*path, vid, pid)) continue;
    const PathOpen result = openPath(path->c_str());
    if (result == PathOpen::kOpened) return true;
    if (result == PathOpen::kInUse) {
      // The first matching interface that is in use ends the search, and open() then skips the USB
      // enumeration too.
      inUse = true;
      return false;
    }
  }
  return false;
}

bool WindowsUsbDevice::openByUsbEnumeration(HDEVINFO set, uint16_t vid, uint16_t pid) {
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    std::array<WCHAR, kInstanceIdLength> id{};
    // Instances whose identifier cannot be read are skipped; a matching instance that fails to
    // open lets the loop go on.
    if (CM_Get_Device_IDW(info.DevInst, id.data(), kInstanceIdLength, 0) != CR_SUCCESS) continue;
    if (Matches(id.data(), vid, pid) && openByDeviceInstance(info.DevInst)) return true;
  }
  return false;
}

bool WindowsUsbDevice::open(uint16_t vid, uint16_t pid) {
  bool inUse = false;
  if (openByInterfaceClass(vid, pid, inUse)) {
    // Only open() sets `opened`, which programFPGA and programFX20 require.
    opened = true;
    LogInfo("[ZkFX20] Device opened successfully via GUID enumeration");
    return true;
  }
  if (inUse) {
    setError("Device found but is in use by another application");
    return false;
  }
  // The fallback looks at every present device of every class under the USB enumerator.
  const ScopedDeviceInfoSet set = ClassDevices(nullptr, L"USB", DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (!set) {
    setError("Failed to get device info set");
    return false;
  }
  if (openByUsbEnumeration(set.get(), vid, pid)) {
    opened = true;
    LogInfo("[ZkFX20] Device opened successfully via USB enumeration");
    return true;
  }
  setError("Device not found or cannot open");
  return false;
}

bool WindowsUsbDevice::openByDeviceInstance(DEVINST instance) {
  std::array<WCHAR, kInstanceIdLength> id{};
  if (CM_Get_Device_IDW(instance, id.data(), kInstanceIdLength, 0) != CR_SUCCESS) return false;
  for (const GUID& interfaceClass : {kFx20InterfaceClass, GUID_DEVINTERFACE_USB_DEVICE}) {
    // The configuration manager calls take a non-const GUID pointer, hence the copy.
    GUID classCopy = interfaceClass;
    ULONG length = 0;
    // The size is in WCHARs of a double-null-terminated list; a length of 0 or 1 means an empty
    // list, so this class is skipped.
    if (CM_Get_Device_Interface_List_SizeW(&length, &classCopy, id.data(), CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        length <= 1) {
      continue;
    }
    std::vector<WCHAR> list(length);
    if (CM_Get_Device_Interface_ListW(&classCopy, id.data(), list.data(), length,
                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        list[0] == L'\0') {
      continue;
    }
    // Only the first interface path of the list is tried.
    if (openPath(list.data()) == PathOpen::kOpened) return true;
  }
  return false;
}

void WindowsUsbDevice::close() {
  // Each handle is released at most once and then reset, so repeated calls and the destructor's
  // call do nothing more; the WinUSB handle goes before the file handle it was made from.
  if (winusb != nullptr) {
    WinUsb_Free(winusb);
    winusb = nullptr;
  }
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  opened = false;
}

bool WindowsUsbDevice::controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                       uint8_t* data, uint16_t length) {
  // wLength equals the buffer length; the direction comes from the request type, kVendorOut
  // sending and kVendorIn receiving.
  WINUSB_SETUP_PACKET setup{requestType, request, value, index, length};
  ULONG transferred = 0;
  return WinUsb_ControlTransfer(winusb, setup, data, length, &transferred, nullptr) != FALSE;
}

// Every sector the bitstream covers is erased before its blocks are written; each block's status is read back.
int WindowsUsbDevice::programFPGA(const uint8_t* data, uint32_t size, Progress progress) {
  if (!opened) {
    setError("Device not open");
    return -1;
  }
  LogInfo("[ZkFX20] Starting FPGA bitstream transfer: {} bytes", size);
  ProgressReporter reporter(std::move(progress));
  // Rounds up: 100000 bytes span 2 sectors; a size of 0 erases and writes nothing and only reports
  // Done.
  const uint64_t sectors = (size + kSectorSize - 1) / kSectorSize;
  for (uint64_t sector = 0; sector < sectors; ++sector) {
    uint8_t status = 0;
    if (!controlTransfer(kVendorOut, kEraseSector, 0, static_cast<uint16_t>(sector), nullptr, 0)) {
      setError("FPGA sector erase (B4) failed at sector " + std::to_string(sector));
      return -1;
    }
    if (!controlTransfer(kVendorIn, kEraseStatus, 1, static_cast<uint16_t>(sector), &status, 1)) {
      setError("FPGA sector erase status (B5) failed at sector " + std::to_string(sector));
      return -1;
    }
  }
  const uint64_t blocks = (size + kFpgaBlockSize - 1) / kFpgaBlockSize;
  std::array<uint8_t, kFpgaBlockSize> block{};
  for (uint64_t number = 0; number < blocks; ++number) {
    const uint64_t offset = number * kFpgaBlockSize;
    // Only the last block can be short: for 5000 bytes, the blocks at 0 and 2048 are whole and the
    // one at 4096 carries 904 bytes plus 1144 zeros.
    const uint64_t length = std::min<uint64_t>(kFpgaBlockSize, size - offset);
    block.fill(0);
    std::copy_n(data + offset, length, block.begin());
    if (!controlTransfer(kVendorOut, kWriteBlock, 0, static_cast<uint16_t>(number), block.data(), block.size())) {
      setError("FPGA transfer (B2) failed at offset " + std::to_string(offset));
      return -1;
    }
    // The status answer lands in the same buffer, which is why the next block clears it first.
    if (!controlTransfer(kVendorIn, kBlockStatus, 0, static_cast<uint16_t>(number), block.data(), block.size())) {
      setError("FPGA status (B3) failed after offset " + std::to_string(offset));
      return -1;
    }
    // Passes the bytes sent so far, offset + length, and the total size.
    if (number % kProgressEvery == 0) reporter.Step(0, 100, offset + length, size);
  }
  reporter.Done();
  LogInfo("[ZkFX20] FPGA bitstream transfer complete");
  return 0;
}

// The firmware goes to its load address in blocks; the start request's answer does not matter.
int WindowsUsbDevice::programFX20(const uint8_t* data, uint32_t size, Progress progress) {
  if (!opened) {
    setError("Device not open");
    return -1;
  }
  LogInfo("[ZkFX20] Starting FX20 firmware transfer: {} bytes", size);
  ProgressReporter reporter(std::move(progress));
  const uint64_t blocks = (size + kFirmwareBlockSize - 1) / kFirmwareBlockSize;
  std::array<uint8_t, kFirmwareBlockSize> block{};
  for (uint64_t number = 0; number < blocks; ++number) {
    const uint64_t offset = number * kFirmwareBlockSize;
    const uint64_t length = std::min<uint64_t>(kFirmwareBlockSize, size - offset);
    // Low 16 bits go in wValue and high 16 bits in wIndex: the second block, offset 0x200, targets
    // 0x10008200, sent as wValue 0x8200 and wIndex 0x1000.
    const uint32_t address = kFirmwareLoadAddress + static_cast<uint32_t>(offset);
    // The buffer is not cleared; only `length` bytes are sent, so a stale tail after a short last
    // block is never transmitted.
    std::copy_n(data + offset, length, block.begin());
    if (!controlTransfer(kVendorOut, kWriteFirmware, static_cast<uint16_t>(address & 0xFFFF),
                         static_cast<uint16_t>(address >> 16), block.data(), static_cast<uint16_t>(length))) {
      setError("FX20 transfer failed");
      return -1;
    }
    if (number % kProgressEvery == 0) reporter.Step(0, 100, offset + length, size);
  }
  reporter.Done();
  // Sent after the last block; its result is ignored.
  controlTransfer(kVendorOut, kStartFirmware, 0, 0, nullptr, 0);
  LogInfo("[ZkFX20] FX20 firmware transfer complete");
  return 0;
}

}  // namespace ZkFX20Internal
