// The configuration manager: device nodes, their parents and instance identifiers.
#pragma once

#include "minwindef.h"

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD CONFIGRET;
typedef CHAR* PSTR;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_BUFFER_SMALL 0x0000001A

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST device, ULONG flags);
// Needs room for the identifier and its terminator.
CONFIGRET CM_Get_Device_IDA(DEVINST device, PSTR buffer, ULONG bufferLength, ULONG flags);
