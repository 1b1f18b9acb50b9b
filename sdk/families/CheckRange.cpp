// The inclusive range check and its message.
#include "CheckRange.h"

#include "Logger.h"

template <class T>
bool CheckRange(T value, T min, T max, const char* name, const char* functionName, int line) {
  if (min <= value && value <= max) return true;
  LogError("[{}][{}] {} out of range: {} (valid range: {} ~ {})", functionName, line, name, value, min, max);
  return false;
}

template bool CheckRange<int>(int, int, int, const char*, const char*, int);
template bool CheckRange<double>(double, double, double, const char*, const char*, int);
