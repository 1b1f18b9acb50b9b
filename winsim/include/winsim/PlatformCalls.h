// Test-facing counts of the platform calls the stand-in serves, by function: Media Foundation's start-up and device
// enumeration, device information sets, the configuration manager, and opening, questioning and closing devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace winsim {

// Calls served since the last reset, by function name; a function not called since is absent. Thread-safe; calls
// made while the counts are read or reset may or may not be counted.
std::map<std::string, uint64_t> PlatformCallCounts();
void ResetPlatformCallCounts();

}  // namespace winsim
