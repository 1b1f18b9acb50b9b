// The bridge vendor's USB device library: the devices bound to its driver, opened by index, and the control endpoint
// of an open device.
#pragma once

#include <memory>

#include "windows.h"

// Endpoint 0 of an open device. Settings stay until changed; the caller serialises.
class CCyControlEndPoint {
 public:
  enum Recipient : UCHAR { kRecipientDevice = 0, kRecipientInterface = 1, kRecipientEndpoint = 2, kRecipientOther = 3 };
  enum RequestType : UCHAR { kTypeStandard = 0, kTypeClass = 1, kTypeVendor = 2 };
  enum Direction : UCHAR { kToDevice = 0, kFromDevice = 1 };

  void SetRecipient(Recipient recipient) { recipient_ = recipient; }
  void SetRequestType(RequestType type) { type_ = type; }
  void SetDirection(Direction direction) { direction_ = direction; }
  void SetRequestCode(UCHAR code) { code_ = code; }
  void SetValue(WORD value) { value_ = value; }
  void SetIndex(WORD index) { index_ = index; }
  // The endpoint's maximum packet size, as the device reports it.
  int MaxPacketSize() const;
  // One control transfer of `length` bytes (at most 0xFFFF) with the settings: true when it completed, with `length`
  // set to the bytes moved (0 on failure).
  bool Transfer(UCHAR* buffer, LONG& length);

 private:
  friend class CCyUSBDevice;
  struct Device;
  explicit CCyControlEndPoint(const Device& device) : device_(device) {}

  const Device& device_;
  Recipient recipient_ = kRecipientDevice;
  RequestType type_ = kTypeVendor;
  Direction direction_ = kToDevice;
  UCHAR code_ = 0;
  WORD value_ = 0;
  WORD index_ = 0;
};

// A device object of the vendor's driver: it lists the devices bound to the driver (in a stable order) and opens one
// at a time. Not thread-safe: one caller at a time.
class CCyUSBDevice {
 public:
  CCyUSBDevice();
  ~CCyUSBDevice();
  CCyUSBDevice(const CCyUSBDevice&) = delete;
  CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

  // The number of devices bound to the driver now (at most 255).
  UCHAR DeviceCount() const;
  // Opens the device at `index` of the driver's list (closing the one open); false when there is none or another
  // program holds it.
  bool Open(UCHAR index);
  void Close();
  bool IsOpen() const;

  // Of the open device (0 and empty texts while closed).
  USHORT VendorID() const;
  USHORT ProductID() const;
  const char* FriendlyName() const;
  const char* DeviceName() const;
  const char* DevicePath() const;
  const wchar_t* SerialNumber() const;  // UTF-16 units, NUL-terminated
  // Null while closed.
  CCyControlEndPoint* ControlEndPoint();

 private:
  std::unique_ptr<CCyControlEndPoint::Device> device_;
  std::unique_ptr<CCyControlEndPoint> endpoint_;
};
