// WinUSB: control transfers to a device whose interface the WinUSB driver serves.
#pragma once

#include "minwindef.h"
#include "ioapiset.h"

typedef PVOID WINUSB_INTERFACE_HANDLE;
typedef WINUSB_INTERFACE_HANDLE* PWINUSB_INTERFACE_HANDLE;
typedef UCHAR* PUCHAR;
typedef ULONG* PULONG;

#pragma pack(push, 1)
struct WINUSB_SETUP_PACKET {
  UCHAR RequestType;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Length;
};
#pragma pack(pop)
static_assert(sizeof(WINUSB_SETUP_PACKET) == 8, "setup packet layout");

// A ULONG of milliseconds after which a transfer on the pipe is cancelled; 0: never. The default pipe's is 5 s.
#define PIPE_TRANSFER_TIMEOUT 0x03

// `deviceHandle` comes from CreateFileW on the device's interface path with FILE_FLAG_OVERLAPPED.
BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle);
BOOL WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR pipeId, ULONG policyType, ULONG valueLength,
                          PVOID value);
// A transfer on the default pipe; `setupPacket.Length` bytes of `buffer` form the data stage, at most 4096
// (ERROR_INVALID_PARAMETER beyond). One that outlasts the pipe's time-out is cancelled: ERROR_SEM_TIMEOUT.
BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setupPacket, PUCHAR buffer,
                            ULONG bufferLength, PULONG lengthTransferred, LPOVERLAPPED overlapped);
