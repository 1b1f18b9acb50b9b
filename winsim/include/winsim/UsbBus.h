// USB devices on the simulated bus that are not cameras (boot loaders, flash programmers, programming-mode bridges,
// foreign devices): what tests see of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <winsim/Blob.h>
#include <winsim/UsbIdentity.h>

namespace winsim {

// One request a device on the bus received (requests a fault refused on the way never arrive): a vendor request to a
// device that is not a camera. A camera's log holds its class requests, which BridgeRequests (winsim/ModuleBridge.h)
// views as its bridge saw them.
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
void AttachForeignDevice(const UsbIdentity& identity);

// What tests see of the device `id` on the bus (a camera too; attached, waiting to arrive, or the last of the id that
// left): its requests since it was made or cleared. Each throws std::invalid_argument when there is no such device.
std::vector<BusRequest> BusRequests(const std::string& id);
void ClearBusRequests(const std::string& id);
// The identity it reports now; none when no device has the id.
std::optional<UsbIdentity> BusIdentity(const std::string& id);

}  // namespace winsim
