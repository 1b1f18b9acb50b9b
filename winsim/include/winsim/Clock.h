// Test control of the stand-in's time: fixed waits (Sleep) are scaled by a factor.
#pragma once

namespace winsim {

// Factor applied to every Sleep; 1 is real time. The environment variable WINSIM_SLEEP_SCALE sets the initial value.
void SetSleepScale(double factor);
double GetSleepScale();

}  // namespace winsim
