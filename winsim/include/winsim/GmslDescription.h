// The description of GMSL chips on a module's bus: deserializers, their serializers and the links between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winsim {

// One direction of a GMSL link: it works while its transmit amplitude is at or above these limits (0: at any).
struct SimGmslDirection {
  int lockMv = 0;                   // below it the deserializer loses lock
  int errorFreeMv = 0;              // below it the receiver counts errors
  std::vector<uint8_t> errorReads;  // the first reads of the receiver's error counter answer these counts
  bool operator==(const SimGmslDirection&) const = default;
};

// A MAX96717 serializer on a deserializer's port, and the link between them. A transmitter that tunes its own
// amplitude (as at power-on) always reaches the other end.
struct SimGmslSerializer {
  uint8_t address = 0x40;    // 7-bit
  uint32_t port = 0;         // the deserializer's port: 0 is link A
  bool connected = true;     // false: the cable is off, so never locked
  SimGmslDirection forward;  // serializer to deserializer
  SimGmslDirection reverse;  // deserializer to serializer
  bool operator==(const SimGmslSerializer&) const = default;
};

// A GMSL deserializer and the serializers linked to its ports, on the module's bus.
struct SimGmslDeserializer {
  std::string model = "MAX96716A";  // "MAX9296A", "MAX96724", "MAX96716A" or "MAX96714"
  uint8_t address = 0x28;           // 7-bit
  std::vector<SimGmslSerializer> serializers;
  bool operator==(const SimGmslDeserializer&) const = default;
};

}  // namespace winsim
