// Test control of the process's thread pool (QueueUserWorkItem). Failures of the call itself: winsim/HostFaults.h.
#pragma once

#include <memory>

#include <winsim/RequestGate.h>

namespace winsim {

// The next work item queued waits at `gate` on its pool thread before it starts; other items are not delayed.
void HoldNextWorkItem(std::shared_ptr<RequestGate> gate);

}  // namespace winsim
