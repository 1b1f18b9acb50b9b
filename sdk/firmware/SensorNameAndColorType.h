// The image sensors of the sensor modules: names by chip ID and colour letters by customer ID.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

// Sensor name by image-sensor chip ID.
extern const std::unordered_map<uint16_t, std::string> SensorChipIdNameMap;
// "C" (colour) or "M" (monochrome) by sensor customer ID.
extern const std::unordered_map<uint16_t, std::string> SensorCustomerIdColorMap;

// (sensor name, colour letter): two empty texts for an unknown chip; "C" for an unknown customer ID.
std::pair<std::string, std::string> GetSensorNameAndColorType(uint16_t chipId, uint16_t customerId);
