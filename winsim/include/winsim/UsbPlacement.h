// Where a device hangs in the simulated USB tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winsim {

// USB allows at most five external hubs between the root hub and a device.
constexpr std::size_t kMaxExternalHubs = 5;
std::string HubChainTooDeep(std::size_t hubs);  // the error text for a longer chain

// Where a device hangs in the USB tree and how its port answers.
struct UsbPlacement {
  int controller = 0;         // host controller number, opened as \\.\HCD<n>
  std::vector<int> hubPorts;  // ports of the external hubs between the root hub and the device, root side first
  int port = 1;               // port of the device on the last hub
  uint8_t speed = 2;          // connection speed code: 0 low, 1 full, 2 high, 3 super
  uint32_t v2Flags = 0;       // flags of the EX_V2 answer: bit 0 SuperSpeed or higher, bit 2 SuperSpeedPlus
};

}  // namespace winsim
