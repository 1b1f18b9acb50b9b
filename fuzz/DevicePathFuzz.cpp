// Fuzz target: the instance segment of a device path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firmware/FX3DeviceList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string segment = GetDevicePathInstanceSegment(path);
  // A segment lies between the second and third '#': it holds none, and never more than the path.
  if (segment.find('#') != std::string::npos || segment.size() > path.size()) abort();
  for (const char c : segment) {
    if (c >= 'a' && c <= 'z') abort();
  }
  return 0;
}
