// Builders of FX3 boot images with a role record.
#include <winsim/Fx3Image.h>

#include <algorithm>
#include <stdexcept>

namespace winsim {

namespace {

// The magic opens the record and the check occupies bytes 12..15.
constexpr uint8_t kRecordMagic[4] = {'Z', 'K', 'R', 'L'};
constexpr uint32_t kCheckOffset = 12;

void PutWord(Blob& out, uint32_t value) {
  // Least significant byte first.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The role record's check over the sections' data in ascending load address, its own check bytes as zeros.
uint32_t RecordCheck(std::vector<Fx3Section> sections) {
  // The vector is a copy, so sorting leaves the image's section order alone. The CRC chains across
  // sections in ascending address order, and it must be taken while the check bytes are still
  // zero.
  std::sort(sections.begin(), sections.end(),
            [](const Fx3Section& a, const Fx3Section& b) { return a.address < b.address; });
  uint32_t crc = 0;
  for (const Fx3Section& section : sections) crc = Fx3Crc32(section.data.data(), section.data.size(), crc);
  return crc;
}

}  // namespace

uint32_t Fx3Crc32(const uint8_t* data, std::size_t size, uint32_t crc) {
  // Inverting on entry and on exit lets a previous result be passed back in as crc to continue the
  // same CRC. 0u - (crc & 1u) is all ones when the low bit is set, which selects the reflected
  // polynomial.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Blob Fx3BootImage(const Fx3ImageSpec& spec) {
  std::vector<Fx3Section> sections = spec.sections;
  for (const Fx3Section& section : sections) {
    // The header stores lengths in words, so each section's length must be a multiple of 4.
    if (section.data.size() % 4 != 0) throw std::invalid_argument("a section of a length that is not whole words");
  }
  if (spec.role) {
    // The first section that holds all 16 record bytes at the entry. Its data in the copy is
    // changed, so the image carries the record.
    const auto holder = std::find_if(sections.begin(), sections.end(), [&](const Fx3Section& s) {
      return spec.entry >= s.address && uint64_t{spec.entry} + kFx3RoleRecordSize <= s.address + s.data.size();
    });
    if (holder == sections.end()) throw std::invalid_argument("no section holds the role record at the entry");
    uint8_t* record = holder->data.data() + (spec.entry - holder->address);
    // Zeroing first leaves bytes 5..7 and the check bytes at 0 while the check is computed.
    std::fill_n(record, kFx3RoleRecordSize, 0);
    std::copy(std::begin(kRecordMagic), std::end(kRecordMagic), record);
    record[4] = static_cast<uint8_t>(spec.role->role);
    std::copy(spec.role->version.begin(), spec.role->version.end(), record + 8);
    const uint32_t check = RecordCheck(sections);
    for (int i = 0; i < 4; ++i) record[kCheckOffset + i] = static_cast<uint8_t>(check >> (8 * i));
  }
  // The sections go out in spec order, ended by a zero count and the entry.
  Blob image = {'C', 'Y', spec.control, spec.type};
  for (const Fx3Section& section : sections) {
    PutWord(image, static_cast<uint32_t>(section.data.size() / 4));
    PutWord(image, section.address);
    image.insert(image.end(), section.data.begin(), section.data.end());
  }
  PutWord(image, 0);
  PutWord(image, spec.entry);
  return image;
}

Blob Fx3RoleImage(Fx3ImageRole role, std::array<uint8_t, 4> version, uint32_t dataBytes, uint8_t control) {
  // One section at 0x40003000 filled with i mod 256, whose first 16 bytes the record then
  // overwrites. dataBytes must be a multiple of 4 and at least 16, or Fx3BootImage throws.
  Fx3Section section{0x40003000, Blob(dataBytes)};
  for (uint32_t i = 0; i < dataBytes; ++i) section.data[i] = static_cast<uint8_t>(i);
  return Fx3BootImage({control, 0xB0, {section}, 0x40003000, Fx3RoleRecord{role, version}});
}

}  // namespace winsim
