// Dotted version texts.
#include "CompareVersion.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace {

constexpr std::size_t kComparedParts = 4;

// A part as the standard conversion reads it (leading space and sign, up to the first non-digit), kept as its low
// byte; 0 when it holds no number or one beyond an int.
uint8_t PartValue(const std::string& part) {
  const char* begin = part.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<uint8_t>(value);
}

// Split at every "."; a trailing "." adds no empty part.
std::vector<uint8_t> Parts(const std::string& text) {
  std::vector<uint8_t> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, '.');) parts.push_back(PartValue(part));
  return parts;
}

}  // namespace

int CompareVersion(const std::string& version, const std::string& minimum) {
  const std::vector<uint8_t> have = Parts(version);
  std::vector<uint8_t> need = Parts(minimum);
  if (have.size() < kComparedParts) return -1;
  need.resize(std::max(need.size(), kComparedParts), 0);
  for (std::size_t i = 0; i < kComparedParts; ++i) {
    if (have[i] < need[i]) return -1;
    if (have[i] > need[i]) return 1;
  }
  return 0;
}

std::string VersionText(const uint8_t (&bytes)[4]) {
  return fmt::format("{:02}.{:02}.{:02}.{:02}", bytes[0], bytes[1], bytes[2], bytes[3]);
}
