// The ISP property table: each property's range in its own values, its kind and its scale to the exported integers.
#pragma once

#include <array>
#include <variant>

#include "zelkorsdk.h"

// One row: integers in the integer rows, doubles in the floating rows.
struct ISPRange {
  std::variant<int, double> min;
  std::variant<int, double> max;
  std::variant<int, double> step;
  std::variant<int, double> defaultValue;
  int isDouble;
  int scale;
};

inline constexpr int kISPPropertyCount = 29;

// The row of `property`; null for a value without one. The table is constant.
const ISPRange* FindISPRange(ZK_ISP_IMAGE_PROPERTIES property);
// A row value times the row's scale as the exported interface sees it, truncated toward zero.
int ScaleISPRangeValue(const ISPRange& row, const std::variant<int, double>& value);
// A floating property's value as an exported integer: the value in hundredths, rounded half away from zero, times
// the scale, divided by 100 in integers (truncated toward zero).
int ToExportedISPValue(double value, int scale);
// The order in which the defaults are written.
const std::array<ZK_ISP_IMAGE_PROPERTIES, kISPPropertyCount>& ISPDefaultOrder();
