// A microcontroller module's firmware file, written part by part.
#include <winsim/KoraFirmwareFile.h>

#include <algorithm>

namespace winsim {

namespace {

void PutU32(Blob& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

Blob KoraFirmwareFileBytes(const SimKoraFirmwareFile& file) {
  Blob control = file.control;
  if (file.versionInControlAt) {
    const std::size_t at = *file.versionInControlAt;
    // Grows the control block when the version would run past its end. For example, a 4-byte
    // version at 10 in 8 bytes of control makes it 14 bytes.
    if (control.size() < at + file.version.size()) control.resize(at + file.version.size());
    std::copy(file.version.begin(), file.version.end(), control.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Layout: the version bytes, then four little-endian words (control address and length, bootdata
  // address and length), then control and bootdata. The lengths default to the sizes after the
  // version was copied in.
  Blob bytes(file.version.begin(), file.version.end());
  PutU32(bytes, file.controlAddr);
  PutU32(bytes, file.controlLen.value_or(static_cast<uint32_t>(control.size())));
  PutU32(bytes, file.bootdataAddr);
  PutU32(bytes, file.bootdataLen.value_or(static_cast<uint32_t>(file.bootdata.size())));
  bytes.insert(bytes.end(), control.begin(), control.end());
  bytes.insert(bytes.end(), file.bootdata.begin(), file.bootdata.end());
  return bytes;
}

}  // namespace winsim
