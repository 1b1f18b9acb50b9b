// The configuration field maps of both register layouts.
#include "SensorConfigFieldMaps.h"

namespace {

// The header fields: A at their boot-data byte address, B at the microcontroller's copy from 0x4000 on.
constexpr uint16_t kHeaderBaseB = 0x4000;

// Builds the fifteen header fields at offsets from zero, then moves each by `base`. With base
// 0x4000, ContentLength moves from word 0x0074 to 0x4074. With base 0, layout A keeps the
// boot-data byte addresses unchanged.
FieldMap HeaderMap(uint16_t base) {
  FieldMap map = {
      {"HeaderVersion", {0x0000, 15, 8}}, {"ContentOffset", {0x0000, 7, 16}},   {"SensorType", {0x0002, 7, 16}},
      {"SensorFuseID", {0x0004, 7, 128}}, {"ProductName", {0x0014, 7, 512}},    {"LensID", {0x0054, 7, 128}},
      {"FixChecksum", {0x0064, 7, 16}},   {"HBFWVersion", {0x0066, 7, 16}},     {"VendorFWVersion", {0x0068, 7, 16}},
      {"CustomNumber", {0x006A, 7, 16}},  {"BuildDate", {0x006C, 7, 32}},       {"MIPIDataRate", {0x0072, 7, 16}},
      {"ContentLength", {0x0074, 7, 32}}, {"ContentChecksum", {0x0078, 7, 16}}, {"TotalChecksum", {0x007A, 7, 16}},
  };
  // The sum is cut to 16 bits. The largest offset, 0x007A, plus 0x4000 gives 0x407A, which still
  // fits.
  for (auto& [name, spec] : map) spec.word = static_cast<uint16_t>(spec.word + base);
  return map;
}

// Takes the map by value and adds ProfileCheck to that copy. No header field has that name, so
// emplace always inserts here rather than keeping an older entry.
FieldMap WithProfileCheck(FieldMap map, FieldSpec profileCheck) {
  map.emplace("ProfileCheck", profileCheck);
  return map;
}

}  // namespace

// This map has no A or B variant. Pairs of fields share one word: Year is the high byte of 0x3000
// (top bit 15, width 8) and Month is its low byte (top bit 7, width 8).
const FieldMap CameraInfoFieldMap = {
    {"Year", {0x3000, 15, 8}},
    {"Month", {0x3000, 7, 8}},
    {"Revision", {0x3002, 15, 8}},
    {"Build", {0x3002, 7, 8}},
    {"Boot_State", {0x3004, 7, 8}},
    {"Check_State", {0x3006, 15, 8}},
    {"Check_Setup", {0x3006, 7, 8}},
    {"Sensor_Chip_ID", {0x3008, 15, 16}},
    {"Sensor_Custom_ID", {0x300A, 15, 16}},
};

// Width and Height each fill a whole word. Throughput is 10 bits from bit 15 of 0x6132 down, where
// layout B reads a full 16 bits.
const FieldMap CameraProfileFieldMapA = {
    {"Framerate", {0x2020, 15, 8}}, {"Height", {0x2002, 15, 16}},     {"PixelFormat", {0x2012, 7, 8}},
    {"Width", {0x2000, 15, 16}},    {"Throughput", {0x6132, 15, 10}},
};

const FieldMap CameraProfileFieldMapB = {
    {"Framerate", {0x310A, 7, 8}}, {"Height", {0x3102, 15, 16}},     {"PixelFormat", {0x3104, 7, 8}},
    {"Width", {0x3100, 15, 16}},   {"Throughput", {0x3108, 15, 16}},
};

// Fields with top bit 3 and width 4 are bits 3..0 of their word, and FlipMode is bits 2..0. The
// 32-bit exposure times take all of their first word and continue into the next, so 0x500C runs on
// into 0x500E.
const FieldMap ISPProfilesFieldMapA = {
    {"ExposureGain", {0x5006, 15, 8}},
    {"ExposureMode", {0x5002, 3, 4}},
    {"ExposureTime", {0x500C, 15, 32}},
    {"ExposureMinTime", {0x2024, 15, 32}},
    {"ExposureMaxTime", {0x2028, 15, 32}},
    {"WhiteBalanceMode", {0x5100, 3, 4}},
    {"WhiteBalanceTemperature", {0x510A, 15, 16}},
    {"BacklightCompensation", {0x501A, 15, 16}},
    {"Brightness", {0x7000, 15, 16}},
    {"JpegQual", {0x1018, 7, 8}},
    {"Contrast", {0x7002, 15, 16}},
    {"Denoise", {0x700C, 15, 16}},
    {"SpecialEffectMode", {0x1016, 3, 4}},
    {"FlipMode", {0x100C, 2, 3}},
    {"FlickMode", {0x5440, 15, 16}},
    {"Gamma", {0x700A, 15, 16}},
    {"Saturation", {0x7006, 15, 16}},
    {"Sharpness", {0x7010, 15, 16}},
    {"Zoom", {0x1010, 15, 16}},
    {"Pan", {0x118C, 15, 16}},
    {"Tilt", {0x118E, 15, 16}},
    {"MIPIFreq", {0x6034, 15, 16}},
};

// Here the mode fields (ExposureMode, WhiteBalanceMode, SpecialEffectMode, FlipMode) are whole low
// bytes rather than the low bits layout A uses.
const FieldMap ISPProfilesFieldMapB = {
    {"ExposureGain", {0x3124, 7, 8}},
    {"ExposureMode", {0x3116, 7, 8}},
    {"ExposureTime", {0x3118, 15, 32}},
    {"ExposureMinTime", {0x310C, 15, 32}},
    {"ExposureMaxTime", {0x3110, 15, 32}},
    {"WhiteBalanceMode", {0x3136, 7, 8}},
    {"WhiteBalanceTemperature", {0x3138, 15, 16}},
    {"BacklightCompensation", {0x3130, 15, 16}},
    {"Brightness", {0x313E, 15, 16}},
    {"JpegQual", {0x3180, 7, 8}},
    {"Contrast", {0x3144, 15, 16}},
    {"Denoise", {0x3156, 15, 16}},
    {"SpecialEffectMode", {0x3164, 7, 8}},
    {"FlipMode", {0x3162, 7, 8}},
    {"FlickMode", {0x317C, 15, 16}},  // the whole word: the mode codes use both bytes
    {"Gamma", {0x3150, 15, 16}},
    {"Saturation", {0x314A, 15, 16}},
    {"Sharpness", {0x315C, 15, 16}},
    {"Zoom", {0x3168, 15, 16}},
    {"Pan", {0x316E, 15, 16}},
    {"Tilt", {0x3170, 15, 16}},
    {"MIPIFreq", {0x317E, 15, 16}},
};

// Layout A's ProfileCheck is the low byte of byte address 0x007C, right after TotalChecksum.
// Layout B's is the high byte of 0x4100, which is not base plus 0x7C.
const FieldMap ISPHeaderFieldMapA = WithProfileCheck(HeaderMap(0), {0x007C, 7, 8});
const FieldMap ISPHeaderFieldMapB = WithProfileCheck(HeaderMap(kHeaderBaseB), {0x4100, 15, 8});
