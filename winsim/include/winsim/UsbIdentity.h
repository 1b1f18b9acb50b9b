// The identity of a device on a USB port, as every platform view reports it, and the names made from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <guiddef.h>
#include <winsim/FaultDescription.h>
#include <winsim/UsbPlacement.h>

namespace winsim {

// The driver the platform bound to a device that is not a camera: the bridge vendor's (its USB library lists the
// device), WinUSB (the device registers `interfaceClasses`), or none. A camera is bound to the video class driver.
enum class UsbDriver { kVendor, kWinUsb, kNone };

// Texts the device reports as UTF-16 (descriptors, properties) are wide; the naming functions below give the narrow
// forms the platform's narrow interfaces report.
struct UsbIdentity {
  std::string id;  // the world's key (tests name devices by it); a device a camera turns into takes the camera's id
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::optional<std::wstring> friendlyName;
  std::optional<std::wstring> deviceName;  // the product string
  std::wstring serial;                     // empty: the device has none
  // Tail of the device node's instance identifier USB\VID_xxxx&PID_xxxx\<instance> of a device that is not a camera;
  // device paths carry it in lower case. A camera names its nodes from its serial and its interface (SimCamera.h).
  std::string instance = "5&0&0&1";
  std::optional<std::wstring> locationPath;  // first string of DEVPKEY_Device_LocationPaths; none: missing
  uint32_t locationPathType = 0x2012;        // DEVPROP_TYPE_STRING_LIST; another value simulates a wrong type
  UsbDriver driver = UsbDriver::kVendor;
  std::vector<GUID> interfaceClasses;  // WinUSB: the device interface classes it registers, in order
  bool present = true;                 // false: attached but left out of every present-only listing
  bool inUse = false;                  // held by another program: opening it fails
  uint16_t maxPacketSize = 512;        // of endpoint 0, for a device that is not a camera
  UsbPlacement usb;
  // Faults on the device's wire: every request the host sends crosses this plan (shared by copies); its unplug and
  // power loss take the device off the bus. None: a clean wire.
  std::shared_ptr<FaultPlan<UsbRequest>> usbFaults;
};

// The identity of a device on the bridge vendor's chips: vid 0x04B4, the rest as above.
UsbIdentity BridgeChipIdentity();

// The narrow forms of the texts (UTF-8; empty when none).
std::string FriendlyNameOf(const UsbIdentity& identity);
std::string DeviceNameOf(const UsbIdentity& identity);
std::string SerialOf(const UsbIdentity& identity);
// vid_xxxx&pid_xxxx, lower case, as device paths carry it.
std::string VidPidOf(const UsbIdentity& identity);
// USB\VID_xxxx&PID_xxxx, upper case.
std::string UsbPrefixOf(const UsbIdentity& identity);
// The identity's views: the SetupAPI instance identifier (USB\VID_04B4&PID_00F3\<INSTANCE>, upper case), the vendor
// library's device path (\\?\usb#vid_04b4&pid_00f3#<instance>#{vendor driver class}, lower case) and the path of one
// of its device interfaces (the same form with that class).
std::string InstanceIdOf(const UsbIdentity& identity);
std::string LibraryPathOf(const UsbIdentity& identity);
std::string InterfacePathOf(const UsbIdentity& identity, const GUID& interfaceClass);

}  // namespace winsim
