// Fuzz target: reading the stream format back from a media type's text, the input taken as UTF-16LE units.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/windows/MediaTypeText.h"
#include "zelkorsdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  std::wstring text;
  text.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  }
  try {
    ParseZrFormatInfo(text);
  } catch (const std::invalid_argument&) {
    // An unreadable number: documented.
  } catch (const std::out_of_range&) {
    // A number beyond int, or a missing marker: documented.
  }
  return 0;
}
