// Test control of the stand-in's time: fixed waits (Sleep) and the time devices take are scaled by one factor.
#pragma once

#include <chrono>

namespace winsim {

// Factor applied to every Sleep; 1 is real time. The environment variable WINSIM_SLEEP_SCALE sets the initial value.
void SetSleepScale(double factor);
double GetSleepScale();

// A device's own time (a busy time, a restart, a write cycle) in the host's time: scaled as Sleep is.
std::chrono::steady_clock::duration DeviceTime(std::chrono::duration<double, std::milli> deviceTime);

}  // namespace winsim
