// I/O control requests of USB host controllers and hubs, and their records.
#pragma once

#include "usbiodef.h"
#include "usb100.h"

// One byte, so each flag in the packed records below takes one byte.
typedef BYTE BOOLEAN;

// CTL_CODE puts the device type at bit 16 and the function at bit 2; with METHOD_BUFFERED and
// FILE_ANY_ACCESS both 0, each code is (FILE_DEVICE_USB << 16) | (function << 2).
#define IOCTL_GET_HCD_DRIVERKEY_NAME CTL_CODE(FILE_DEVICE_USB, HCD_GET_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_ROOT_HUB_NAME CTL_CODE(FILE_DEVICE_USB, HCD_GET_ROOT_HUB_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_INFORMATION \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_NAME \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Tells which member of USB_NODE_INFORMATION's union holds the answer.
enum USB_HUB_NODE {
  UsbHub,
  UsbMIParent,
};

enum USB_CONNECTION_STATUS {
  NoDeviceConnected,
  DeviceConnected,
};

#pragma pack(push, 1)

// Names in these records are UTF-16 units, two bytes each whatever the width of WCHAR, so the records keep
// their sizes; ActualLength counts bytes of the whole record, terminator included.
struct USB_HCD_DRIVERKEY_NAME {
  // The name starts at offset 4 and runs past the end of the struct, so a name of 10 units has an
  // ActualLength of 4 + 11 * 2 = 26.
  ULONG ActualLength;
  char16_t DriverKeyName[1];
};

struct USB_ROOT_HUB_NAME {
  ULONG ActualLength;
  char16_t RootHubName[1];
};

// The caller sets ConnectionIndex to the hub port asked about; the name then starts at offset 8.
struct USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  char16_t NodeName[1];
};

// HubIsBusPowered follows the 71-byte hub descriptor, at offset 71.
struct USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  BOOLEAN HubIsBusPowered;
};

struct USB_MI_PARENT_INFORMATION {
  ULONG NumberOfInterfaces;
};

struct USB_NODE_INFORMATION {
  USB_HUB_NODE NodeType;
  union {
    USB_HUB_INFORMATION HubInformation;
    USB_MI_PARENT_INFORMATION MiParentInformation;
  } u;
};

// Packed to 11 bytes: the 7-byte endpoint descriptor, then the offset.
struct USB_PIPE_INFO {
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
  ULONG ScheduleOffset;
};

// PipeList has no size of its own; NumberOfOpenPipes entries follow the record, and a buffer of
// exactly sizeof(USB_NODE_CONNECTION_INFORMATION) holds none of them.
struct USB_NODE_CONNECTION_INFORMATION {
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  BOOLEAN LowSpeed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  USB_PIPE_INFO PipeList[0];
};

// Like USB_NODE_CONNECTION_INFORMATION, except that the LowSpeed flag becomes the Speed byte,
// which holds a USB_DEVICE_SPEED value.
struct USB_NODE_CONNECTION_INFORMATION_EX {
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  UCHAR Speed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  USB_PIPE_INFO PipeList[0];
};

// ul reads or sets all the protocol bits at once; ReservedMBZ stays zero.
union USB_PROTOCOLS {
  ULONG ul;
  struct {
    ULONG Usb110 : 1;
    ULONG Usb200 : 1;
    ULONG Usb300 : 1;
    ULONG ReservedMBZ : 29;
  };
};

union USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS {
  ULONG ul;
  struct {
    ULONG DeviceIsOperatingAtSuperSpeedOrHigher : 1;
    ULONG DeviceIsSuperSpeedCapableOrHigher : 1;
    ULONG DeviceIsOperatingAtSuperSpeedPlusOrHigher : 1;
    ULONG DeviceIsSuperSpeedPlusCapableOrHigher : 1;
    ULONG ReservedMBZ : 28;
  };
};

// The caller sets ConnectionIndex, Length and the protocols it asks about before the request.
struct USB_NODE_CONNECTION_INFORMATION_EX_V2 {
  ULONG ConnectionIndex;
  ULONG Length;
  USB_PROTOCOLS SupportedUsbProtocols;
  USB_NODE_CONNECTION_INFORMATION_EX_V2_FLAGS Flags;
};

#pragma pack(pop)
