// Reading the exposure-time range of a sensor's current format from the exposure file (ZkExposure.yaml).
#pragma once

#include <functional>
#include <string>

// Reads the sensor's current width, height and pixel-format name; 0 or negative.
using SensorFormatReader = std::function<int(int& width, int& height, std::string& format)>;

// The range of the file at `path` for the product and sensor keys found in `deviceName` and the format that
// `readFormat` reports: 0 with `max` and `min` set; -1 (outputs untouched) when there is no such entry, when the
// format cannot be read, or when the file is not valid YAML or a member has the wrong type (both with an error line).
int ReadExposureRange(const std::string& path, const std::string& deviceName, const SensorFormatReader& readFormat,
                      int& max, int& min);
