// Test control of where the platform pauses a thread: right after one of its waits was satisfied.
#pragma once

#include <memory>
#include <thread>

#include <winsim/RequestGate.h>

namespace winsim {

// The next wait of thread `thread` that WaitForSingleObject satisfies passes `gate` before it returns, as a thread the
// scheduler pauses there would; the object's signal is already taken.
void HoldAfterNextWait(std::thread::id thread, std::shared_ptr<RequestGate> gate);

}  // namespace winsim
