// Which matching requests a fault schedule strikes.
#include <winsim/FaultPlan.h>

namespace winsim {

bool FaultSchedule::Strikes(uint32_t matched, uint32_t struck) const {
  if (matched < after || (times && struck >= *times)) return false;
  return every <= 1 || (matched - after) % every == 0;
}

}  // namespace winsim
