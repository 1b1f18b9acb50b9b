// Device information sets: listing present device nodes and reading their properties.
#pragma once

#include "minwindef.h"
#include "guiddef.h"
#include "cfgmgr32.h"
#include "devpropdef.h"

// An opaque handle to a device information set; each set obtained from SetupDiGetClassDevsA or
// SetupDiGetClassDevsW is handed back to SetupDiDestroyDeviceInfoList when the caller is done with
// it.
typedef PVOID HDEVINFO;
typedef BYTE* PBYTE;
typedef DWORD* PDWORD;
typedef const CHAR* PCSTR;
typedef const WCHAR* PCWSTR;
struct HWND__;
typedef HWND__* HWND;

// The caller sets cbSize to sizeof(SP_DEVINFO_DATA) before passing the record in; DevInst is the
// device node's configuration-manager instance handle.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
typedef SP_DEVINFO_DATA* PSP_DEVINFO_DATA;

// The flags are distinct bits and combine with |, so DIGCF_PRESENT | DIGCF_DEVICEINTERFACE is
// 0x12: present devices that expose the given interface class.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// A property code for SetupDiGetDeviceRegistryPropertyA.
#define SPDRP_BASE_CONTAINERID 0x00000024

// As with SP_DEVINFO_DATA, cbSize is set to the record's size before SetupDiEnumDeviceInterfaces
// fills it.
struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
typedef SP_DEVICE_INTERFACE_DATA* PSP_DEVICE_INTERFACE_DATA;

// A variable-length record: DevicePath starts a NUL-terminated path that runs past the end of the
// struct, so the buffer is the requiredSize bytes reported by the sizing call, not sizeof this
// type.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
};
typedef SP_DEVICE_INTERFACE_DETAIL_DATA_W* PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

#define SPINT_ACTIVE 0x00000001

// INVALID_HANDLE_VALUE on failure.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// Indexes count from 0; the walk stops at the first FALSE, which reports ERROR_NO_MORE_ITEMS once
// the set is exhausted.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, PSTR instanceId, DWORD instanceIdSize,
                                 PDWORD requiredSize);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize);
// propertyType receives the DEVPROPTYPE of the stored value, which tells how to read the buffer.
BOOL SetupDiGetDevicePropertyW(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const DEVPROPKEY* propertyKey,
                               DEVPROPTYPE* propertyType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                               PDWORD requiredSize, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
// With deviceInfoData null, memberIndex counts the interfaces of the whole set rather than of one
// device.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData);
// With no buffer (size 0): FALSE, ERROR_INSUFFICIENT_BUFFER and the size needed; `detail->cbSize` must be
// sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W).
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);
