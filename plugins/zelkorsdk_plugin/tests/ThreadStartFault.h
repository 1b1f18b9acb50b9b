// Thread starts of the test program that fail as the runtime's do when the system has no room for another thread.
#pragma once

namespace channeltest {

// The next `count` thread starts of the process fail with EAGAIN; std::thread then throws std::system_error.
void FailNextThreadStarts(int count);
// How many of them are still to come.
int PendingThreadStartFailures();

}  // namespace channeltest
