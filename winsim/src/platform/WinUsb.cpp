// WinUSB over the world's bus devices: device paths opened with CreateFileW, the interface handle, the transfer
// time-out policy and control transfers on the default pipe.
#include <winusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <windows.h>
#include <usbiodef.h>
#include <winsim/HostFaults.h>
#include <winsim/World.h>

#include "DeviceInterfaces.h"
#include "HandleTable.h"
#include "HostFaultTable.h"
#include "KernelObject.h"
#include "PlatformCallCounter.h"
#include "usb/BusDevice.h"

namespace winsim {

namespace {

constexpr DWORD kErrorNotSupported = 50;  // ERROR_NOT_SUPPORTED
constexpr ULONG kMaxControlData = 4096;   // WinUSB's limit on a control transfer's data stage
constexpr ULONG kDefaultControlTimeoutMs = 5000;

// The devices whose interface a file holds open: WinUSB serves one opener at a time.
class OpenDevices {
 public:
  static OpenDevices& Get() {
    static OpenDevices devices;
    return devices;
  }
  bool Claim(const BusDevice* device) {
    std::lock_guard lock(mutex_);
    return claimed_.insert(device).second;
  }
  void Release(const BusDevice* device) {
    std::lock_guard lock(mutex_);
    claimed_.erase(device);
  }

 private:
  std::mutex mutex_;
  std::set<const BusDevice*> claimed_;
};

// An open device path: the device in the session it was opened in. Immutable after construction.
class DeviceFile final : public KernelObject {
 public:
  DeviceFile(std::shared_ptr<BusDevice> device, bool overlapped)
      : device_(device), claimed_(device.get()), session_(device->Session()), overlapped_(overlapped) {}
  ~DeviceFile() override { OpenDevices::Get().Release(claimed_); }

  // The device while it is still on the bus in the session the file was opened in.
  std::shared_ptr<BusDevice> Device() const {
    std::shared_ptr<BusDevice> device = device_.lock();
    return device && device->OnBus(session_) ? device : nullptr;
  }
  bool Overlapped() const { return overlapped_; }

 private:
  const std::weak_ptr<BusDevice> device_;
  const BusDevice* const claimed_;
  const uint64_t session_;
  const bool overlapped_;
};

// WinUSB's handle of an initialised device file and the default pipe's transfer time-out. The caller serialises its
// use, as the platform asks; the time-out is atomic all the same.
class WinUsbInterface final : public HandleObject {
 public:
  explicit WinUsbInterface(std::shared_ptr<const DeviceFile> file) : file_(std::move(file)) {}
  const DeviceFile& File() const { return *file_; }

  void SetControlTimeout(ULONG milliseconds) { controlTimeoutMs_ = milliseconds; }
  // How long a control transfer may take before WinUSB cancels it; none: as long as it takes (a time-out of 0).
  std::optional<std::chrono::milliseconds> ControlTimeout() const {
    const ULONG milliseconds = controlTimeoutMs_;
    if (milliseconds == 0) return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
  }

 private:
  std::shared_ptr<const DeviceFile> file_;  // the file stays open while WinUSB uses it
  std::atomic<ULONG> controlTimeoutMs_{kDefaultControlTimeoutMs};
};

// The bus device behind `path`: a present device interface of a device that is not a camera.
std::shared_ptr<BusDevice> DeviceAt(std::wstring_view path) {
  const std::shared_ptr<const UsbTree> tree = World::Get().Topology();
  std::vector<GUID> classes = {GUID_DEVINTERFACE_USB_DEVICE};
  for (const UsbIdentity& identity : tree->BusIdentities()) {
    classes.insert(classes.end(), identity.interfaceClasses.begin(), identity.interfaceClasses.end());
  }
  for (const GUID& interfaceClass : classes) {
    for (const DeviceInterface& entry : DeviceInterfacesOf(*tree, interfaceClass)) {
      if (SameIgnoringCase(entry.path, path)) return entry.device.lock();
    }
  }
  return nullptr;
}

std::shared_ptr<WinUsbInterface> InterfaceOf(WINUSB_INTERFACE_HANDLE handle) {
  std::shared_ptr<WinUsbInterface> found = HandleTable::Get().Find<WinUsbInterface>(handle);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

DWORD ErrorOf(UsbStatus status) {
  switch (status) {
    case UsbStatus::kStall: return ERROR_GEN_FAILURE;
    case UsbStatus::kTimeout: return ERROR_SEM_TIMEOUT;
    default: return ERROR_DEVICE_NOT_CONNECTED;
  }
}

}  // namespace

}  // namespace winsim

HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flagsAndAttributes, HANDLE) {
  WINSIM_COUNT_CALL();
  const std::wstring_view name = fileName == nullptr ? std::wstring_view() : fileName;
  if (!name.starts_with(L"\\\\?\\")) {
    std::string narrow;
    for (const wchar_t c : name) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return winsim::OpenNamedFile(narrow.c_str());
  }
  if (winsim::HostCallFails(winsim::HostCall::kCreateFile)) return INVALID_HANDLE_VALUE;
  const std::shared_ptr<winsim::BusDevice> device = winsim::DeviceAt(name);
  if (!device) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (device->Identity().inUse || !winsim::OpenDevices::Get().Claim(device.get())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return winsim::ToHandle(
      std::make_shared<winsim::DeviceFile>(device, (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0));
}

BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle) {
  if (interfaceHandle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (winsim::HostCallFails(winsim::HostCall::kWinUsbInitialize)) return FALSE;
  const auto file = std::dynamic_pointer_cast<const winsim::DeviceFile>(winsim::FromHandle(deviceHandle));
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->Overlapped()) {  // WinUSB works only on handles opened for overlapped I/O
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::shared_ptr<winsim::BusDevice> device = file->Device();
  if (!device) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  if (device->Identity().driver != winsim::UsbDriver::kWinUsb) {
    SetLastError(ERROR_INVALID_HANDLE);  // another driver serves the device
    return FALSE;
  }
  *interfaceHandle = winsim::HandleTable::Get().Add(std::make_shared<winsim::WinUsbInterface>(file));
  return TRUE;
}

BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
  if (winsim::HandleTable::Get().Remove<winsim::WinUsbInterface>(interfaceHandle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, ULONG policyType, ULONG valueLength,
                          PVOID value) {
  const std::shared_ptr<winsim::WinUsbInterface> usb = winsim::InterfaceOf(interfaceHandle);
  if (!usb) return FALSE;
  if (policyType != PIPE_TRANSFER_TIMEOUT) return TRUE;  // other policies change nothing the devices show
  if (valueLength != sizeof(ULONG) || value == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pipeId == 0) usb->SetControlTimeout(*static_cast<const ULONG*>(value));
  return TRUE;
}

BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped) {
  const std::shared_ptr<const winsim::WinUsbInterface> usb = winsim::InterfaceOf(interfaceHandle);
  if (!usb) return FALSE;
  if (overlapped != nullptr) {  // the stand-in transfers synchronously only
    SetLastError(winsim::kErrorNotSupported);
    return FALSE;
  }
  if (setupPacket.Length > bufferLength || setupPacket.Length > winsim::kMaxControlData ||
      (setupPacket.Length > 0 && buffer == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lengthTransferred != nullptr) *lengthTransferred = 0;
  const std::shared_ptr<winsim::BusDevice> device = usb->File().Device();
  if (!device) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  winsim::SetupPacket setup;
  setup.requestType = setupPacket.RequestType;
  setup.request = setupPacket.Request;
  setup.value = setupPacket.Value;
  setup.index = setupPacket.Index;
  setup.length = setupPacket.Length;
  const winsim::UsbTransfer transfer = winsim::BusWire(device, device->Identity().usbFaults, usb->ControlTimeout())
                                           ->ControlTransfer(setup, std::span<uint8_t>(buffer, setupPacket.Length));
  if (transfer.status != winsim::UsbStatus::kOk) {
    SetLastError(winsim::ErrorOf(transfer.status));
    return FALSE;
  }
  if (lengthTransferred != nullptr) *lengthTransferred = transfer.length;
  return TRUE;
}
