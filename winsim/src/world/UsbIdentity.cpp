// The names a device on a USB port reports.
#include <winsim/UsbIdentity.h>

#include <stringapiset.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace winsim {

namespace {

// The device interface class the bridge vendor's driver registers its devices under (a value of our own).
constexpr const char* kVendorDriverClass = "{8f2c7a10-5b3e-4d61-9c2a-31e0b7d4a5f6}";

// Takes a C conversion function such as ::tolower. Each char is passed as unsigned char so the
// conversion sees a non-negative value.
std::string Cased(std::string text, int (*convert)(int)) {
  std::transform(text.begin(), text.end(), text.begin(), [&](unsigned char c) { return convert(c); });
  return text;
}

// Gives lower-case hex in the registry form with braces, for example "{0123abcd-...}".
std::string GuidText(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string PathWith(const UsbIdentity& identity, const std::string& classText) {
  return "\\\\?\\usb#" + VidPidOf(identity) + "#" + Cased(identity.instance, ::tolower) + "#" + classText;
}

// Converts in two passes to UTF-8. The first call with a null buffer measures the size, and the
// second fills the string. Explicit lengths are used, so no terminator is counted. The early
// return skips both calls for empty input.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  std::string text(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
  return text;
}

}  // namespace

// Only the vendor id is set; every other field keeps UsbIdentity's defaults.
UsbIdentity BridgeChipIdentity() {
  UsbIdentity identity;
  identity.vid = 0x04B4;
  return identity;
}

// An absent name gives an empty string, not an error.
std::string FriendlyNameOf(const UsbIdentity& identity) { return Narrow(identity.friendlyName.value_or(L"")); }

std::string DeviceNameOf(const UsbIdentity& identity) { return Narrow(identity.deviceName.value_or(L"")); }

std::string SerialOf(const UsbIdentity& identity) { return Narrow(identity.serial); }

// Always gives four lower-case hex digits per id: vid 0x4B4 and pid 0x1 give "vid_04b4&pid_0001".
std::string VidPidOf(const UsbIdentity& identity) {
  char text[24];
  std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", identity.vid, identity.pid);
  return text;
}

// The result is upper-cased, for example "USB\VID_04B4&PID_0001".
std::string UsbPrefixOf(const UsbIdentity& identity) { return "USB\\" + Cased(VidPidOf(identity), ::toupper); }

std::string InstanceIdOf(const UsbIdentity& identity) {
  return UsbPrefixOf(identity) + "\\" + Cased(identity.instance, ::toupper);
}

std::string LibraryPathOf(const UsbIdentity& identity) { return PathWith(identity, kVendorDriverClass); }

std::string InterfacePathOf(const UsbIdentity& identity, const GUID& interfaceClass) {
  return PathWith(identity, GuidText(interfaceClass));
}

}  // namespace winsim
