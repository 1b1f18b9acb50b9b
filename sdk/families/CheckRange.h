// The inclusive range check of the module cameras' property setters.
#pragma once

// True when min <= value <= max; otherwise an error line naming the property, the value and the range, and false.
template <class T>
bool CheckRange(T value, T min, T max, const char* name, const char* functionName, int line);

extern template bool CheckRange<int>(int, int, int, const char*, const char*, int);
extern template bool CheckRange<double>(double, double, double, const char*, const char*, int);
