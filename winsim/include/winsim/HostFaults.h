// Test control of failures of the host's own platform calls: device enumeration, device information sets,
// instance identifiers, opening and questioning USB host controllers and hubs, window classes and windows, posted
// messages and the thread pool.
#pragma once

#include <cstdint>

namespace winsim {

// The calls a host fault can fail, and how each reports the fault's error, as the platform call does.
enum class HostCall {
  kMFEnumDeviceSources,         // returns the error (an HRESULT) with no activation objects and a count of 0
  kSetupDiGetClassDevs,         // SetupDiGetClassDevsA: INVALID_HANDLE_VALUE, the error as the last error
  kSetupDiGetDeviceInstanceId,  // SetupDiGetDeviceInstanceIdA: FALSE, the error as the last error
  kCMGetDeviceId,               // CM_Get_Device_IDA: returns the error (a CONFIGRET)
  kCreateFile,                  // CreateFileA: INVALID_HANDLE_VALUE, the error as the last error
  kDeviceIoControl,             // FALSE, the error as the last error, 0 bytes returned
  kRegisterClass,               // RegisterClassW: 0, the error as the last error (never 1410, the class's own answer)
  kCreateWindowEx,              // CreateWindowExW: null before any message is sent, the error as the last error
  kPostMessage,                 // PostMessageW: FALSE, nothing queued, the error as the last error
  kQueueUserWorkItem,           // QueueUserWorkItem: FALSE, the item stays the caller's, the error as the last error
  kWinUsbInitialize,            // WinUsb_Initialize: FALSE, the error as the last error
};

// One injected failure. Of the calls it matches, `after` succeed, the next `times` fail with `error`, and later
// ones succeed again. A failed call writes nothing into the caller's buffers.
struct HostFault {
  static constexpr uint32_t kEveryCall = UINT32_MAX;

  HostCall call = HostCall::kMFEnumDeviceSources;
  uint32_t error = 0;  // a failure code in the call's own form (HRESULT, Win32 error or CONFIGRET)
  uint32_t after = 0;
  uint32_t times = kEveryCall;
  uint32_t ioControlCode = 0;  // DeviceIoControl only: the one request it fails; 0 matches every request
};

// Adds a fault; one that cannot fail a call (an error that reads as success, no call to fail, a request for a call
// other than DeviceIoControl) throws std::invalid_argument. Every fault counts the calls
// it matches; a call fails with the first added fault that is due. Faults stay until cleared. Thread-safe.
void InjectHostFault(const HostFault& fault);
void ClearHostFaults();

}  // namespace winsim
