// The inclusive range check of the module cameras' property setters.
#pragma once

#include "LogSite.h"

// True when min <= value <= max; otherwise an error line at `site` naming the property, the value and the range, and
// false.
template <class T>
bool CheckRange(T value, T min, T max, const char* name, LogSite site);

// The same at the site of `functionName` and `line`.
template <class T>
bool CheckRange(T value, T min, T max, const char* name, const char* functionName, int line) {
  return CheckRange(value, min, max, name, LogSite(functionName, line));
}

extern template bool CheckRange<int>(int, int, int, const char*, LogSite);
extern template bool CheckRange<double>(double, double, double, const char*, LogSite);
