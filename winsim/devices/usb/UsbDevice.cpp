// The device descriptor and the default bulk endpoint of a USB device.
#include "UsbDevice.h"

namespace winsim {

std::array<uint8_t, 18> MakeDeviceDescriptor(const DeviceDescriptorFields& fields) {
  // bcdUSB is 0x0320 for super speed and 0x0200 otherwise, stored low byte first.
  const uint16_t bcdUsb = fields.superSpeed ? 0x0320 : 0x0200;
  // The packet-size byte is 9 on super speed (an exponent: 2^9 = 512 bytes) and 64 otherwise.
  // String indices 1 and 2 are always set, index 3 only with a serial (0 means none), and there is
  // one configuration.
  return {18,
          0x01,
          static_cast<uint8_t>(bcdUsb),
          static_cast<uint8_t>(bcdUsb >> 8),
          fields.deviceClass,
          fields.deviceSubClass,
          fields.deviceProtocol,
          static_cast<uint8_t>(fields.superSpeed ? 9 : 64),
          static_cast<uint8_t>(fields.vid),
          static_cast<uint8_t>(fields.vid >> 8),
          static_cast<uint8_t>(fields.pid),
          static_cast<uint8_t>(fields.pid >> 8),
          static_cast<uint8_t>(fields.bcdDevice),
          static_cast<uint8_t>(fields.bcdDevice >> 8),
          1,
          2,
          static_cast<uint8_t>(fields.hasSerial ? 3 : 0),
          1};
}

// The default for a device without bulk endpoints: every bulk transfer stalls and moves no bytes.
UsbTransfer UsbDevice::BulkTransfer(uint8_t, std::span<uint8_t>) { return {UsbStatus::kStall, 0}; }

}  // namespace winsim
