// The limits of the simulated USB tree.
#include <winsim/UsbPlacement.h>

namespace winsim {

std::string HubChainTooDeep(std::size_t hubs) {
  return std::to_string(hubs) + " external hubs in a chain; USB allows " + std::to_string(kMaxExternalHubs);
}

}  // namespace winsim
