// USB descriptors and connection speeds.
#pragma once

#include "minwindef.h"

// Values found in bDescriptorType.
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_20_HUB_DESCRIPTOR_TYPE 0x29

// Counted up from 0 in this order; USB_NODE_CONNECTION_INFORMATION_EX's Speed byte holds one of
// them.
enum USB_DEVICE_SPEED {
  UsbLowSpeed = 0,
  UsbFullSpeed,
  UsbHighSpeed,
  UsbSuperSpeed,
};

#pragma pack(push, 1)

// Packed to 18 bytes, the descriptor's size on the wire; bcd fields are binary-coded decimal, so
// bcdUSB 0x0200 reads as 2.00.
struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};

// Packed to 7 bytes, with wMaxPacketSize at offset 4.
struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};

// Packed to 71 bytes, the 64-byte power mask included.
struct USB_HUB_DESCRIPTOR {
  UCHAR bDescriptorLength;
  UCHAR bDescriptorType;
  UCHAR bNumberOfPorts;
  USHORT wHubCharacteristics;
  UCHAR bPowerOnToPowerGood;
  UCHAR bHubControlCurrent;
  UCHAR bRemoveAndPowerMask[64];
};

#pragma pack(pop)
