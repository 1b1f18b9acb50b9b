// The exposure file: product key, sensor key, pixel format, then the first range of the current resolution.
#include "ExposureRangeFile.h"

#include <yaml-cpp/yaml.h>

#include "Logger.h"

namespace {

constexpr const char* kFunction = "ZkZelkorCamera::GetISPExposureRange";

// Reading a missing member of a const node yields an invalid node, which only IsDefined may be asked about.
bool IsOfType(const YAML::Node& node, YAML::NodeType::value type) { return node.IsDefined() && node.Type() == type; }

YAML::Node Member(const YAML::Node& map, const std::string& key) {
  return IsOfType(map, YAML::NodeType::Map) ? map[key] : YAML::Node(YAML::NodeType::Undefined);
}

// The node under the first key of `map`, in document order, that occurs in `deviceName`.
YAML::Node FirstKeyInName(const YAML::Node& map, const std::string& deviceName) {
  if (!IsOfType(map, YAML::NodeType::Map)) return YAML::Node(YAML::NodeType::Undefined);
  for (const auto& entry : map) {
    if (entry.first.IsScalar() && deviceName.find(entry.first.Scalar()) != std::string::npos) return entry.second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

bool HasValue(const YAML::Node& node) { return node.IsDefined() && !node.IsNull(); }

bool MemberEquals(const YAML::Node& map, const char* key, int expected) {
  const YAML::Node member = map[key];
  return member.IsDefined() && member.as<int>() == expected;
}

int ReadDocument(const YAML::Node& root, const std::string& deviceName, const SensorFormatReader& readFormat, int& max,
                 int& min) {
  const YAML::Node product = FirstKeyInName(root, deviceName);
  if (!HasValue(product)) return -1;
  const YAML::Node sensor = FirstKeyInName(Member(product, "sensors"), deviceName);
  if (!HasValue(sensor)) return -1;

  int width = 0;
  int height = 0;
  std::string format;
  if (readFormat(width, height, format) < 0) {
    LogErrorAt(kFunction, "GetCurrentSensorFormat failed");
    return -1;
  }
  const YAML::Node ranges = Member(Member(Member(sensor, "formats"), format), "ranges");
  if (!IsOfType(ranges, YAML::NodeType::Sequence)) return -1;
  for (const YAML::Node& range : ranges) {
    if (!IsOfType(range, YAML::NodeType::Map)) continue;
    if (!MemberEquals(range, "width", width) || !MemberEquals(range, "height", height)) continue;
    const int foundMin = range["min"].as<int>();
    const int foundMax = range["max"].as<int>();
    min = foundMin;
    max = foundMax;
    return 0;
  }
  return -1;
}

}  // namespace

int ReadExposureRange(const std::string& path, const std::string& deviceName, const SensorFormatReader& readFormat,
                      int& max, int& min) {
  try {
    return ReadDocument(YAML::LoadFile(path), deviceName, readFormat, max, min);
  } catch (const YAML::Exception& error) {
    LogErrorAt(kFunction, "Failed to read {}: {}", path, error.what());
    return -1;
  }
}
