// The FX20 programming device reached over SetupAPI, the configuration manager and WinUSB.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winusb.h>

#include "FX20UsbDevice.h"

namespace ZkFX20Internal {

// The vendor and product numbers after "vid_" and "pid_" (up to 4 hexadecimal digits each, case ignored) of a
// device path or instance identifier; false when either is missing or has no digit.
bool ParseVidPid(const std::wstring& path, uint16_t& vid, uint16_t& pid);

// Used by one thread at a time.
class WindowsUsbDevice final : public FX20UsbDevice {
 public:
  WindowsUsbDevice() = default;
  ~WindowsUsbDevice() override;
  WindowsUsbDevice(const WindowsUsbDevice&) = delete;
  WindowsUsbDevice& operator=(const WindowsUsbDevice&) = delete;

  // The device's WinUSB interface: first among the FX20 interface class, then among the USB enumerator's devices.
  bool open(uint16_t vid, uint16_t pid) override;
  void close() override;
  bool isOpen() const override { return opened; }
  int programFPGA(const uint8_t* data, uint32_t size, Progress progress) override;
  int programFX20(const uint8_t* data, uint32_t size, Progress progress) override;
  std::string lastError() const override { return error; }

  // The first present interface of the instance, of the FX20 class or else of the USB device class; sets no error.
  bool openByDeviceInstance(DEVINST instance);

 private:
  enum class PathOpen { kOpened, kInUse, kFailed };

  // Stores the text as the last error and logs it.
  void setError(const std::string& text);
  PathOpen openPath(const wchar_t* path);
  // True when opened; `inUse` when a matching interface is held by another program.
  bool openByInterfaceClass(uint16_t vid, uint16_t pid, bool& inUse);
  bool openByUsbEnumeration(HDEVINFO set, uint16_t vid, uint16_t pid);
  bool controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                       uint16_t length);

  WINUSB_INTERFACE_HANDLE winusb = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string error;
  bool opened = false;
};

}  // namespace ZkFX20Internal
