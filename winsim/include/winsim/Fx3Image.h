// Builders of FX3 boot images for tests and tools, written from the image layout with winsim's own CRC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <winsim/Blob.h>

namespace winsim {

// What an image runs as once the chip jumps into it: a role record of 16 bytes at the entry address, "ZKRL", the
// role, three zero bytes, the version (most significant part first) and a CRC-32 (reflected, 0xEDB88320) over the
// data of every section in ascending load address, with the record's own 4 check bytes as zeros. An image without a
// valid record runs as nothing the simulated chip knows: the boot loader stays.
enum class Fx3ImageRole : uint8_t { kCamera = 1, kProgrammer = 2 };
struct Fx3RoleRecord {
  Fx3ImageRole role = Fx3ImageRole::kCamera;
  std::array<uint8_t, 4> version{};
};
inline constexpr uint32_t kFx3RoleRecordSize = 16;

struct Fx3Section {
  uint32_t address = 0;
  Blob data;  // a whole number of 32-bit words
};

// "CY", the control byte, the image type, the sections (word count, load address, data), then the end section whose
// address is the entry. The role record, when given, is written into the section that holds the entry address.
struct Fx3ImageSpec {
  uint8_t control = 0x1C;
  uint8_t type = 0xB0;
  std::vector<Fx3Section> sections;
  uint32_t entry = 0x40003000;
  std::optional<Fx3RoleRecord> role;
};

// Throws std::invalid_argument for a section of a length that is not whole words, or a role record whose entry
// address no section holds with 16 bytes.
Blob Fx3BootImage(const Fx3ImageSpec& spec);
// One section of `dataBytes` (a multiple of 4; bytes counting up) at 0x40003000, entry there, with a role record.
Blob Fx3RoleImage(Fx3ImageRole role, std::array<uint8_t, 4> version, uint32_t dataBytes = 2400, uint8_t control = 0x1C);
// The CRC-32 of the role record (and of the standard table): reflected 0xEDB88320, init and final complement.
uint32_t Fx3Crc32(const uint8_t* data, std::size_t size, uint32_t crc = 0);

}  // namespace winsim
