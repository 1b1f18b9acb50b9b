// Host controllers and hubs of the simulated USB tree: opening them by name and their I/O control requests.
#include <cstddef>

#include <winsim/World.h>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <usbioctl.h>

#include "HostFaultTable.h"
#include "KernelObject.h"
#include "PlatformCallCounter.h"
#include "UsbTree.h"

namespace winsim {

namespace {

constexpr DWORD kErrorInvalidFunction = 1;  // ERROR_INVALID_FUNCTION: a request the device does not know
// Device paths begin with backslash, backslash, dot, backslash. OpenNamedFile strips this prefix
// before looking up the rest as a controller or hub name.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

constexpr uint8_t kConfiguration = 1;
constexpr USHORT kBcdDevice = 0x0100;
constexpr USHORT kHubVid = 0x1209;
constexpr USHORT kHubPid = 0x0001;
constexpr ULONG kPortProtocols = 0x7;  // USB 1.1, 2.0 and 3.0 on every port

// The buffers of one request and what was written back.
struct IoBuffers {
  const BYTE* in;
  DWORD inSize;
  BYTE* out;
  DWORD outSize;
  // Bytes written to `out`. DeviceIoControl hands this back even when the request fails, in which
  // case it stays 0.
  DWORD returned = 0;
};

template <typename Record>
std::vector<BYTE> Bytes(const Record& record) {
  std::vector<BYTE> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Writes the whole answer when it fits, else only its first `fixedSize` bytes (a name record's header).
DWORD Reply(IoBuffers& io, const std::vector<BYTE>& answer, size_t fixedSize) {
  // A buffer shorter than the fixed part is refused. One of at least that size but short of the
  // whole answer gets only the header, whose ActualLength tells the caller how much to pass next
  // time. For fixed records the two sizes are equal, so they are written whole or not at all.
  if (io.out == nullptr || io.outSize < fixedSize) return ERROR_INSUFFICIENT_BUFFER;
  const size_t size = io.outSize >= answer.size() ? answer.size() : fixedSize;
  std::memcpy(io.out, answer.data(), size);
  io.returned = static_cast<DWORD>(size);
  return ERROR_SUCCESS;
}

template <typename Record>
DWORD ReadRequest(const IoBuffers& io, Record& request) {
  if (io.in == nullptr || io.inSize < sizeof request) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(&request, io.in, sizeof request);
  return ERROR_SUCCESS;
}

// A name record: `header` with ActualLength set, then the name in UTF-16 units and a terminator.
template <typename Record>
std::vector<BYTE> NameRecord(Record header, size_t nameOffset, const std::string& name) {
  // Example: the name "ab" after a name offset of 4 gives ActualLength 4 + 3 * 2 = 10. The
  // header's first `nameOffset` bytes, ActualLength among them, are copied, so fields before the
  // name, such as a request's connection index, are echoed back.
  header.ActualLength = static_cast<ULONG>(nameOffset + (name.size() + 1) * sizeof(char16_t));
  std::vector<BYTE> bytes(header.ActualLength, 0);
  std::memcpy(bytes.data(), &header, nameOffset);
  for (size_t i = 0; i < name.size(); ++i) {
    // Each byte of `name` becomes one UTF-16 unit of the same value, so ASCII names come out as
    // written.
    const char16_t unit = static_cast<unsigned char>(name[i]);
    std::memcpy(bytes.data() + nameOffset + i * sizeof unit, &unit, sizeof unit);
  }
  return bytes;
}

// The descriptor the camera's device gave when the topology was taken.
USB_DEVICE_DESCRIPTOR CameraDescriptor(const SimPort& port) {
  USB_DEVICE_DESCRIPTOR descriptor;
  // The copy relies on the stored descriptor bytes being exactly one USB_DEVICE_DESCRIPTOR.
  static_assert(sizeof descriptor == sizeof port.descriptor);
  std::memcpy(&descriptor, port.descriptor.data(), sizeof descriptor);
  return descriptor;
}

USB_DEVICE_DESCRIPTOR HubDescriptor() {
  // One fixed descriptor for every simulated hub: USB 2.0, hub class 0x09, one configuration, and
  // this file's hub vendor and product ids.
  return {sizeof(USB_DEVICE_DESCRIPTOR),
          USB_DEVICE_DESCRIPTOR_TYPE,
          0x0200,
          0x09,
          0x00,
          0x01,
          64,
          kHubVid,
          kHubPid,
          kBcdDevice,
          0,
          1,
          0,
          1};
}

// The fixed part shared by the connection records; the caller sets the speed field.
template <typename Record>
Record ConnectionRecord(ULONG index, const SimPort* port) {
  Record record{};
  record.ConnectionIndex = index;
  // An empty port answers with only its index; its descriptor, address and connection status stay
  // zero.
  if (port == nullptr) return record;
  record.DeviceDescriptor = port->hub ? HubDescriptor() : CameraDescriptor(*port);
  record.CurrentConfigurationValue = kConfiguration;
  record.DeviceIsHub = port->hub != nullptr;
  record.DeviceAddress = port->address;
  record.ConnectionStatus = DeviceConnected;
  return record;
}

// An open host controller or hub; answers from the tree as it stood when it was opened. Immutable, so
// thread-safe.
class UsbDeviceFile : public KernelObject {
 public:
  explicit UsbDeviceFile(std::shared_ptr<const UsbTree> tree) : tree_(std::move(tree)) {}
  // ERROR_SUCCESS when answered, else the request's error.
  virtual DWORD Control(DWORD code, IoBuffers& io) const = 0;

 private:
  std::shared_ptr<const UsbTree> tree_;  // keeps the node below alive
};

class HostControllerFile final : public UsbDeviceFile {
 public:
  HostControllerFile(std::shared_ptr<const UsbTree> tree, const SimHostController& controller)
      : UsbDeviceFile(std::move(tree)), controller_(controller) {}

  DWORD Control(DWORD code, IoBuffers& io) const override {
    switch (code) {
      case IOCTL_GET_HCD_DRIVERKEY_NAME:
        return Reply(io,
                     NameRecord(USB_HCD_DRIVERKEY_NAME{}, offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName),
                                controller_.driverKey),
                     sizeof(USB_HCD_DRIVERKEY_NAME));
      case IOCTL_USB_GET_ROOT_HUB_NAME:
        return Reply(
            io, NameRecord(USB_ROOT_HUB_NAME{}, offsetof(USB_ROOT_HUB_NAME, RootHubName), controller_.rootHub.name),
            sizeof(USB_ROOT_HUB_NAME));
      default: return kErrorInvalidFunction;
    }
  }

 private:
  // A reference into tree_'s topology. It stays valid because the base class holds the tree.
  const SimHostController& controller_;
};

class HubFile final : public UsbDeviceFile {
 public:
  HubFile(std::shared_ptr<const UsbTree> tree, const SimHub& hub) : UsbDeviceFile(std::move(tree)), hub_(hub) {}

  DWORD Control(DWORD code, IoBuffers& io) const override {
    switch (code) {
      case IOCTL_USB_GET_NODE_INFORMATION: return Reply(io, Bytes(NodeInformation()), sizeof(USB_NODE_INFORMATION));
      case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: return ConnectionInformation(io);
      case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX: return ConnectionInformationEx(io);
      case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2: return ConnectionInformationExV2(io);
      case IOCTL_USB_GET_NODE_CONNECTION_NAME: return ConnectionName(io);
      default: return kErrorInvalidFunction;
    }
  }

 private:
  // Connection indexes are 1-based: a hub with 4 ports accepts 1 to 4, and 0 or 5 is an invalid
  // parameter.
  bool ValidIndex(ULONG index) const { return index >= 1 && index <= static_cast<ULONG>(hub_.PortCount()); }
  const SimPort* PortAt(ULONG index) const { return hub_.Port(static_cast<int>(index)); }

  USB_NODE_INFORMATION NodeInformation() const {
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    USB_HUB_INFORMATION& hub = info.u.HubInformation;
    const int ports = hub_.PortCount();
    // Seven fixed bytes, then the removable and power-control masks of one bit per port and one reserved bit.
    hub.HubDescriptor.bDescriptorLength = static_cast<UCHAR>(7 + 2 * ((ports + 1 + 7) / 8));
    hub.HubDescriptor.bDescriptorType = USB_20_HUB_DESCRIPTOR_TYPE;
    hub.HubDescriptor.bNumberOfPorts = static_cast<UCHAR>(ports);
    hub.HubDescriptor.bPowerOnToPowerGood = 50;  // 100 ms
    // Only a root hub is reported as not bus-powered.
    hub.HubIsBusPowered = !hub_.root;
    return info;
  }

  // Checks the request of a connection record and its connection index.
  template <typename Record>
  DWORD ReadConnectionRequest(const IoBuffers& io, Record& request) const {
    // The request is copied out of the input buffer before anything is written, so one buffer may
    // carry both the request and the answer.
    const DWORD error = ReadRequest(io, request);
    if (error != ERROR_SUCCESS) return error;
    return ValidIndex(request.ConnectionIndex) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  }

  DWORD ConnectionInformation(IoBuffers& io) const {
    USB_NODE_CONNECTION_INFORMATION request;
    const DWORD error = ReadConnectionRequest(io, request);
    if (error != ERROR_SUCCESS) return error;
    const SimPort* port = PortAt(request.ConnectionIndex);
    auto answer = ConnectionRecord<USB_NODE_CONNECTION_INFORMATION>(request.ConnectionIndex, port);
    // Only this older record has a low-speed flag; an empty port reports not low speed.
    answer.LowSpeed = port != nullptr && port->speed == UsbLowSpeed;
    return Reply(io, Bytes(answer), sizeof answer);
  }

  DWORD ConnectionInformationEx(IoBuffers& io) const {
    USB_NODE_CONNECTION_INFORMATION_EX request;
    const DWORD error = ReadConnectionRequest(io, request);
    if (error != ERROR_SUCCESS) return error;
    const SimPort* port = PortAt(request.ConnectionIndex);
    auto answer = ConnectionRecord<USB_NODE_CONNECTION_INFORMATION_EX>(request.ConnectionIndex, port);
    answer.Speed = port == nullptr ? 0 : port->speed;
    return Reply(io, Bytes(answer), sizeof answer);
  }

  DWORD ConnectionInformationExV2(IoBuffers& io) const {
    USB_NODE_CONNECTION_INFORMATION_EX_V2 request;
    const DWORD error = ReadConnectionRequest(io, request);
    if (error != ERROR_SUCCESS) return error;
    // The caller's Length must equal this record's size exactly; any other size is refused before
    // a port is looked at.
    if (request.Length != sizeof request) return ERROR_INVALID_PARAMETER;
    const SimPort* port = PortAt(request.ConnectionIndex);
    // The answer starts as the request, so the caller's connection index and Length come back. The
    // supported protocols are those the caller asked for that the ports support: asking for 0xF
    // gives 0x7.
    USB_NODE_CONNECTION_INFORMATION_EX_V2 answer = request;
    answer.SupportedUsbProtocols.ul &= kPortProtocols;
    answer.Flags.ul = port == nullptr ? 0 : port->v2Flags;
    return Reply(io, Bytes(answer), sizeof answer);
  }

  // The hub's device-path name on a port with a hub; an empty name on any other.
  DWORD ConnectionName(IoBuffers& io) const {
    USB_NODE_CONNECTION_NAME request;
    const DWORD error = ReadConnectionRequest(io, request);
    if (error != ERROR_SUCCESS) return error;
    const SimPort* port = PortAt(request.ConnectionIndex);
    // An empty name still yields a record: the name offset plus one terminator unit.
    const std::string name = port != nullptr && port->hub ? port->hub->name : std::string();
    return Reply(io, NameRecord(request, offsetof(USB_NODE_CONNECTION_NAME, NodeName), name),
                 sizeof(USB_NODE_CONNECTION_NAME));
  }

  const SimHub& hub_;
};

std::shared_ptr<UsbDeviceFile> Open(std::string_view name) {
  // Each open takes the topology as it stands now and keeps that snapshot alive. Later changes to
  // the world are not seen through this handle.
  std::shared_ptr<const UsbTree> tree = World::Get().Topology();
  // Controller names are tried before hub names, so a name both use opens the controller.
  if (const SimHostController* controller = tree->ControllerNamed(name)) {
    return std::make_shared<HostControllerFile>(tree, *controller);
  }
  if (const SimHub* hub = tree->HubNamed(name)) return std::make_shared<HubFile>(tree, *hub);
  return nullptr;
}

}  // namespace

HANDLE OpenNamedFile(LPCSTR fileName) {
  // The fault check comes before the name is read, so an injected CreateFile fault fails any name,
  // even one that would not open.
  if (HostCallFails(HostCall::kCreateFile)) return INVALID_HANDLE_VALUE;
  // A null name is treated as empty; it lacks the prefix and ends in ERROR_FILE_NOT_FOUND.
  const std::string_view name = fileName == nullptr ? std::string_view() : fileName;
  if (name.starts_with(kDevicePrefix)) {
    if (std::shared_ptr<UsbDeviceFile> file = Open(name.substr(kDevicePrefix.size()))) return ToHandle(std::move(file));
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

}  // namespace winsim

// Access, sharing, creation and flag arguments are ignored; only the name decides.
HANDLE CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  WINSIM_COUNT_CALL();
  return winsim::OpenNamedFile(fileName);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED) {
  WINSIM_COUNT_CALL();
  // The control code is passed so a fault can target one request. On an injected failure the
  // caller's byte count is cleared and the last error is the fault's.
  if (winsim::HostCallFails(winsim::HostCall::kDeviceIoControl, ioControlCode)) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    return FALSE;
  }
  const std::shared_ptr<winsim::KernelObject> object = winsim::FromHandle(device);
  // FromHandle has already set ERROR_INVALID_HANDLE for a closed or unknown value.
  if (!object) return FALSE;
  const auto file = std::dynamic_pointer_cast<const winsim::UsbDeviceFile>(object);
  // An open handle to another kernel object, such as an event, is not a device and fails as an
  // unknown request.
  if (!file) {
    SetLastError(winsim::kErrorInvalidFunction);
    return FALSE;
  }
  // A null buffer counts as size 0 whatever size is passed, so the handlers' size checks refuse it
  // instead of going through null.
  winsim::IoBuffers io{static_cast<const BYTE*>(inBuffer), inBuffer == nullptr ? 0 : inBufferSize,
                       static_cast<BYTE*>(outBuffer), outBuffer == nullptr ? 0 : outBufferSize};
  const DWORD error = file->Control(ioControlCode, io);
  // The byte count is written on failure too; it is 0 unless Reply wrote something.
  if (bytesReturned != nullptr) *bytesReturned = io.returned;
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS;
}
