// A USB device as the host's wire sees it: its device descriptor, control transfers and bulk transfers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <winsim/UsbRequest.h>

namespace winsim {

// How a transfer ended on the wire.
enum class UsbStatus {
  kOk,
  kStall,     // the device refused the request (STALL handshake)
  kTimeout,   // the device never answered within the host's limit
  kNoDevice,  // the device has left the bus
};

struct UsbTransfer {
  UsbStatus status = UsbStatus::kOk;
  uint32_t length = 0;  // bytes of the data stage that crossed the wire
};

// What sets one device's descriptor apart; the rest is the same on every simulated device (one configuration,
// strings 1 and 2 for the manufacturer and the product).
struct DeviceDescriptorFields {
  bool superSpeed = false;  // USB 3.2 with 512-byte control packets; else USB 2.0 with 64-byte ones
  uint8_t deviceClass = 0;
  uint8_t deviceSubClass = 0;
  uint8_t deviceProtocol = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  bool hasSerial = false;  // string 3 holds the serial number
};

// The standard 18-byte device descriptor of `fields`.
std::array<uint8_t, 18> MakeDeviceDescriptor(const DeviceDescriptorFields& fields);

// Implementations own their state and their lock: thread-safe, and a request that hangs holds no lock of another
// object while it waits.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  // The standard 18-byte device descriptor.
  virtual std::array<uint8_t, 18> DeviceDescriptor() const = 0;
  // A control transfer: `data` holds the data stage (setup.length bytes); a device-to-host request fills it, a
  // host-to-device request sends it.
  virtual UsbTransfer ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data) = 0;
  // A bulk transfer on `endpoint` (bit 7 set: device to host). A device without bulk endpoints stalls.
  virtual UsbTransfer BulkTransfer(uint8_t endpoint, std::span<uint8_t> data);
};

}  // namespace winsim
