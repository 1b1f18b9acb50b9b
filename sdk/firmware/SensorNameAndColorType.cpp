// The image sensors of the sensor modules: names by chip ID and colour letters by customer ID.
#include "SensorNameAndColorType.h"

// A chip ID that is missing here makes `GetSensorNameAndColorType` return two empty texts,
// whatever the customer ID is.
const std::unordered_map<uint16_t, std::string> SensorChipIdNameMap = {
    {0x0356, "AR0144"}, {0x1750, "AR0145"}, {0x0A56, "AR0234"}, {0x1850, "AR0235"}, {0x1F56, "AR0246"},
    {0x0457, "AR0521"}, {0x1457, "AR0522"}, {0x0453, "AR0544"}, {0x2557, "AR0821"}, {0x0F56, "AR0822"},
    {0x0553, "AR0830"}, {0x0153, "AR1335"}, {0x0653, "AR2020"},
};

// Several customer IDs share a letter. An ID that is missing here is treated as colour, "C", by
// `GetSensorNameAndColorType`.
const std::unordered_map<uint16_t, std::string> SensorCustomerIdColorMap = {
    {0x0412, "C"}, {0x0432, "M"}, {0x0422, "C"}, {0x0423, "C"}, {0x0012, "M"}, {0x0013, "M"},
    {0x0092, "C"}, {0x0093, "C"}, {0x00A2, "M"}, {0x0091, "C"}, {0x00A1, "M"}, {0x0401, "C"},
    {0x0411, "M"}, {0x0492, "C"}, {0x04A2, "M"}, {0x1002, "C"}, {0x1012, "M"},
};

// The chip is looked up first, so an unknown chip gives ("", "") even when the customer ID is
// known. For example, chip 0x0356 with an unlisted customer ID gives ("AR0144", "C").
std::pair<std::string, std::string> GetSensorNameAndColorType(uint16_t chipId, uint16_t customerId) {
  const auto name = SensorChipIdNameMap.find(chipId);
  if (name == SensorChipIdNameMap.end()) return {};
  const auto color = SensorCustomerIdColorMap.find(customerId);
  return {name->second, color == SensorCustomerIdColorMap.end() ? "C" : color->second};
}
