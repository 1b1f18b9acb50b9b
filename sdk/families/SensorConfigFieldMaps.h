// Where each decoded configuration field lies in a module's 16-bit words, for both register layouts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// The field's first word, its top bit there, and its width in bits (continuing at bit 15 of the next word).
struct FieldSpec {
  uint16_t word;
  uint8_t topBit;
  uint32_t width;
};

// One field as the dump and the decoder see it.
struct FieldRef {
  std::string group;
  std::string name;
  uint8_t topBit;
  int width;
};

using FieldMap = std::unordered_map<std::string, FieldSpec>;

// Constant after static construction; read without locks. Layout A: the image-processor modules (header words are
// boot-data EEPROM byte addresses); layout B: the microcontroller modules.
extern const FieldMap CameraInfoFieldMap;
extern const FieldMap CameraProfileFieldMapA;
extern const FieldMap CameraProfileFieldMapB;
extern const FieldMap ISPProfilesFieldMapA;
extern const FieldMap ISPProfilesFieldMapB;
extern const FieldMap ISPHeaderFieldMapA;
extern const FieldMap ISPHeaderFieldMapB;
