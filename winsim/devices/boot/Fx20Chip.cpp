// The FX20 in programming mode as tests drive it, and the firmware fixtures it runs.
#include <winsim/Fx20Chip.h>

#include <winsim/World.h>

#include <algorithm>
#include <stdexcept>

#include <winsim/Fx3Image.h>

#include "Fx20Programmer.h"

namespace winsim {

namespace {

// Throws std::invalid_argument when `id` has no bus device or its device is not an FX20
// programmer.
std::shared_ptr<Fx20Programmer> ChipOf(const std::string& id) {
  auto chip = std::dynamic_pointer_cast<Fx20Programmer>(World::Get().BusDeviceOf(id));
  if (!chip) throw std::invalid_argument("no FX20 chip " + id);
  return chip;
}

}  // namespace

SimFx20 Fx20Chip(const std::string& id, int port) {
  SimFx20 chip;
  chip.identity.id = id;
  chip.identity.instance = "5&" + id + "&0&" + std::to_string(port);
  chip.identity.usb.port = port;
  // The instance string is set first so that AsFx20Programmer receives the filled-in identity.
  chip.identity = AsFx20Programmer(chip.identity);
  return chip;
}

void AttachFx20(const SimFx20& chip) { World::Get().Attach(std::make_shared<Fx20Programmer>(chip)); }

Blob Fx20FpgaFlash(const std::string& id, uint32_t offset, std::size_t count) {
  return ChipOf(id)->FpgaFlash(offset, count);
}

Blob Fx20Ram(const std::string& id, uint32_t address, std::size_t count) { return ChipOf(id)->Ram(address, count); }

// Attaches the same programmer object again, not a new one built from the SimFx20.
void ReplugFx20(const std::string& id) { World::Get().Attach(ChipOf(id)); }

// The image is at least 16 bytes: the 8-byte head, the version at 8..11, then the CRC at 12..15 in
// little-endian order. From byte 16 on, each byte holds its index mod 256. A `size` of 0 yields 16
// bytes.
Blob Fx20CameraFirmware(std::array<uint8_t, 4> version, uint32_t size) {
  Blob firmware(std::max(size, 16u));
  for (std::size_t i = 16u; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i);
  const uint8_t head[] = {'Z', 'K', 'R', 'L', 1, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), firmware.begin());
  std::copy(version.begin(), version.end(), firmware.begin() + 8);
  // The CRC covers the whole image while bytes 12..15 are still zero.
  const uint32_t crc = Fx20RecordCrc(firmware);
  for (int i = 0; i < 4; ++i) firmware[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return firmware;
}

}  // namespace winsim
