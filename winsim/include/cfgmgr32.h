// The configuration manager: device nodes, their parents and instance identifiers.
#pragma once

#include "minwindef.h"
#include "guiddef.h"

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD CONFIGRET;
typedef CHAR* PSTR;
typedef WCHAR* PWSTR;
typedef WCHAR* DEVINSTID_W;
typedef WCHAR* PZZWSTR;
typedef GUID* LPGUID;
typedef ULONG* PULONG;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A
#define CR_INVALID_DEVICE_ID 0x0000001E

#define CM_GET_DEVICE_INTERFACE_LIST_PRESENT 0x00000000

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST device, ULONG flags);
// Needs room for the identifier and its terminator.
CONFIGRET CM_Get_Device_IDA(DEVINST device, PSTR buffer, ULONG bufferLength, ULONG flags);
CONFIGRET CM_Get_Device_IDW(DEVINST device, PWSTR buffer, ULONG bufferLength, ULONG flags);
// The paths of the interfaces of `interfaceClass` (of the one instance `deviceId`, or of all when null), each with its
// terminator, then one more; the size in characters, terminators included (1 for an empty list).
CONFIGRET CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags);
CONFIGRET CM_Get_Device_Interface_ListW(LPGUID interfaceClass, DEVINSTID_W deviceId, PZZWSTR buffer, ULONG bufferLength,
                                        ULONG flags);
