// What the boot devices share on the wire: vendor requests and little-endian words.
#pragma once

#include <cstdint>

#include "usb/UsbDevice.h"

namespace winsim {

// A vendor request to the device, its type naming the direction its data stage runs.
inline bool IsVendorRequest(const SetupPacket& setup) { return setup.requestType == (setup.In() ? 0xC0 : 0x40); }

inline uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace winsim
