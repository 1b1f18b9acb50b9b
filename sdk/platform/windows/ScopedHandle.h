// Kernel handles and device-information sets, closed when their holder goes.
#pragma once

#include <memory>

#include <windows.h>
#include <setupapi.h>

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// One owner; empty for a null handle. Not thread-safe.
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

struct DeviceInfoSetCloser {
  void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};

// One owner; empty for a null set. Not thread-safe.
using ScopedDeviceInfoSet = std::unique_ptr<void, DeviceInfoSetCloser>;
