// USB devices on the simulated bus that are not cameras (boot loaders, flash programmers, programming-mode bridges,
// foreign devices): the one identity every platform view reports for each, and the requests each received.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <guiddef.h>
#include <winsim/Blob.h>
#include <winsim/FaultDescription.h>
#include <winsim/UsbPlacement.h>

namespace winsim {

// The driver the platform bound to a device: the bridge vendor's (its USB library lists the device), WinUSB (the
// device registers `interfaceClasses`), or none.
enum class UsbDriver { kVendor, kWinUsb, kNone };

struct SimUsbIdentity {
  std::string id;  // the world's key; a device brought up by a camera's program mode takes the camera's id
  uint16_t vid = 0x04B4;
  uint16_t pid = 0;
  std::string friendlyName;  // as the vendor's library reports it (narrow); may be empty
  std::string deviceName;    // the product string, narrow; may be empty
  std::wstring serial;       // UTF-16 units; empty: the device has none
  // Tail of the instance identifier USB\VID_xxxx&PID_xxxx\<instance>; device paths carry it in lower case.
  std::string instance = "5&0&0&1";
  std::optional<std::wstring> locationPath;  // first string of DEVPKEY_Device_LocationPaths; none: missing
  uint32_t locationPathType = 0x2012;        // DEVPROP_TYPE_STRING_LIST; another value simulates a wrong type
  UsbDriver driver = UsbDriver::kVendor;
  std::vector<GUID> interfaceClasses;  // WinUSB: the device interface classes it registers, in order
  bool present = true;                 // false: attached but left out of every present-only listing
  bool inUse = false;                  // held by another program: opening it fails
  uint16_t maxPacketSize = 512;        // of endpoint 0
  UsbPlacement usb;
  // Faults on the device's wire (shared by copies); their unplug and power loss take the device off the bus.
  std::shared_ptr<FaultPlan<UsbRequest>> usbFaults;
};

// The identity's views: the SetupAPI instance identifier (USB\VID_04B4&PID_00F3\<INSTANCE>, upper case), the vendor
// library's device path (\\?\usb#vid_04b4&pid_00f3#<instance>#{vendor driver class}, lower case) and the path of one
// of its device interfaces (the same form with that class).
std::string InstanceIdOf(const SimUsbIdentity& identity);
std::string LibraryPathOf(const SimUsbIdentity& identity);
std::string InterfacePathOf(const SimUsbIdentity& identity, const GUID& interfaceClass);

// One vendor request a bus device received (requests a fault refused on the way never arrive).
struct BusRequest {
  uint8_t code = 0;  // bRequest
  bool in = false;   // device to host
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;    // wLength
  Blob bytes;             // out: the data received; in: the data answered
  bool accepted = false;  // false: stalled
  bool operator==(const BusRequest&) const = default;
};

// Puts a device of `identity` that stalls every request on the bus (a device none of the system's operations speaks
// to), replacing a bus device of the same id.
void AttachForeignDevice(const SimUsbIdentity& identity);

// What tests see of bus device `id` (attached, or waiting to arrive): its requests since it was made or cleared.
// Each throws std::invalid_argument when there is no such device.
std::vector<BusRequest> BusRequests(const std::string& id);
void ClearBusRequests(const std::string& id);
// The identity it reports now; none when no bus device has the id.
std::optional<SimUsbIdentity> BusIdentity(const std::string& id);

}  // namespace winsim
