// Fuzz target: the FX20 device-path parser over the input read as UTF-16LE units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/windows/WindowsUsbDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring path;
  for (size_t i = 0; i + 1 < size; i += 2) path += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  uint16_t vid = 0x1234, pid = 0x5678;
  const bool parsed = ZkFX20Internal::ParseVidPid(path, vid, pid);
  // A refusal leaves both values alone; a success needs both markers.
  if (!parsed && (vid != 0x1234 || pid != 0x5678)) std::abort();
  if (parsed && path.size() < 10) std::abort();
  return 0;
}
