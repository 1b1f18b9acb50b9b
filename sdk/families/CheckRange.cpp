// The inclusive range check and its message.
#include "CheckRange.h"

#include "Logger.h"

template <class T>
bool CheckRange(T value, T min, T max, const char* name, LogSite site) {
  // Both ends are inclusive: with min 0 and max 10, a value of 10 passes and 11 fails. A NaN
  // double fails both comparisons and is refused.
  if (min <= value && value <= max) return true;
  LogErrorAt(site, "{} out of range: {} (valid range: {} ~ {})", name, value, min, max);
  return false;
}

// Only int and double are instantiated here, matching the header's extern declarations. Any other
// T finds no definition.
template bool CheckRange<int>(int, int, int, const char*, LogSite);
template bool CheckRange<double>(double, double, double, const char*, LogSite);
