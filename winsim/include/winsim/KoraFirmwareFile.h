// A microcontroller module's firmware file as bytes: a 20-byte head, the control part and the boot-data part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <winsim/Blob.h>

namespace winsim {

// The parts of a file; numbers are stored little-endian.
struct SimKoraFirmwareFile {
  std::array<uint8_t, 4> version{};  // the head's first four bytes
  uint32_t controlAddr = 0;          // flash address of the control part
  Blob control;                      // the control part, right after the head
  uint32_t bootdataAddr = 0;         // flash address of the boot-data part
  Blob bootdata;                     // the boot-data part, right after the control part; opens with its header
  // The lengths the head states; unset: the parts' sizes. A head may state more than the file holds.
  std::optional<uint32_t> controlLen;
  std::optional<uint32_t> bootdataLen;
  // The version bytes stamped into the control part at this offset too (where the module's application keeps its
  // version); the part grows to hold them.
  std::optional<std::size_t> versionInControlAt;

  // An optional section after the parts: its flash address and length (u32 each), then its data.
  struct Section {
    uint32_t addr = 0;
    Blob data;
    std::optional<uint32_t> len;  // the length stated; unset: the data's size
  };
  std::optional<Section> productInfo;  // right after the boot-data part
  std::optional<Section> calibration;  // after the product-information section
};

// Head (version, controlAddr, controlLen, bootdataAddr, bootdataLen), control part, boot-data part, then the
// product-information and calibration sections that are set.
Blob KoraFirmwareFileBytes(const SimKoraFirmwareFile& file);

}  // namespace winsim
