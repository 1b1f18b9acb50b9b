// The ISP property table and the conversions between property values and exported integers.
#include "ISPRange.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr ISPRange Integer(int min, int max, int defaultValue) { return {min, max, 1, defaultValue, 0, 1}; }
constexpr ISPRange Floating(double min, double max, double step, double defaultValue, int scale = 10) {
  return {min, max, step, defaultValue, 1, scale};
}

// Indexed by ZK_ISP_IMAGE_PROPERTIES.
constexpr std::array<ISPRange, kISPPropertyCount> kTable = {
    Floating(-1, 1, 0.1, 0),       // brightness
    Floating(-5, 5, 0.1, 0),       // contrast
    Floating(0, 5, 0.1, 1),        // saturation
    Integer(0, 1, 1),              // white-balance mode
    Integer(2300, 15000, 5000),    // white-balance temperature
    Integer(0, 2, 1),              // exposure mode
    Integer(1, 1000000, 33333),    // exposure time
    Integer(1, 1000000, 16666),    // exposure-time minimum
    Integer(1, 1000000, 66666),    // exposure-time maximum
    Integer(1, 255, 1),            // gain
    Floating(0.4, 7.9, 0.1, 2.2),  // gamma
    Floating(-2, 2, 0.1, 0),       // sharpness
    Floating(-15, 15, 0.1, 1),     // backlight compensation
    Integer(0, 4, 0),              // special effects
    Floating(-2, 2, 0.1, 0),       // denoise
    Integer(0, 3, 0),              // flip
    Floating(0, 1, 0.1, 0.5),      // pan
    Floating(0, 1, 0.1, 0.5),      // tilt
    Floating(1, 8, 0.1, 1),        // digital zoom
    Integer(0, 3, 0),              // flicker mode
    Integer(0, 255, 233),          // JPEG quality
    Integer(0, 3, 0),              // trigger mode
    Integer(0, 1, 0),              // eHDR mode
    Integer(1, 4, 1),              // eHDR exposure minimum number
    Integer(1, 4, 4),              // eHDR exposure maximum number
    Integer(1, 128, 12),           // eHDR ratio minimum
    Integer(1, 128, 24),           // eHDR ratio maximum
    Floating(0, 4, 0.01, 1, 25),   // eHDR ATM weight
    Floating(1, 8, 0.1, 5),        // eHDR ATM maximum
};

constexpr std::array<ZK_ISP_IMAGE_PROPERTIES, kISPPropertyCount> kDefaultOrder = {
    ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE,
    ZK_ISP_IMAGE_PROPERTIES_EXPOSURE,
    ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM,
    ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM,
    ZK_ISP_IMAGE_PROPERTIES_GAIN,
    ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE,
    ZK_ISP_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION,
    ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE,
    ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS,
    ZK_ISP_IMAGE_PROPERTIES_CONTRAST,
    ZK_ISP_IMAGE_PROPERTIES_SATURATION,
    ZK_ISP_IMAGE_PROPERTIES_SHARPNESS,
    ZK_ISP_IMAGE_PROPERTIES_DENOISE,
    ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE,
    ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY,
    ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM,
    ZK_ISP_IMAGE_PROPERTIES_PAN,
    ZK_ISP_IMAGE_PROPERTIES_TILT,
    ZK_ISP_IMAGE_PROPERTIES_GAMMA,
    ZK_ISP_IMAGE_PROPERTIES_SPECIAL_EFFECTS,
    ZK_ISP_IMAGE_PROPERTIES_FLIP,
    ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_MINIMUM,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_MAXIMUM,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MIN,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_RATIO_MAX,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_WEIGHT,
    ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX,
};

}  // namespace

const ISPRange* FindISPRange(ZK_ISP_IMAGE_PROPERTIES property) {
  if (property < 0 || property >= kISPPropertyCount) return nullptr;
  return &kTable[property];
}

int ScaleISPRangeValue(const ISPRange& row, const std::variant<int, double>& value) {
  if (const int* integer = std::get_if<int>(&value)) return *integer * row.scale;
  return static_cast<int>(std::get<double>(value) * row.scale);
}

int ToExportedISPValue(double value, int scale) {
  const int64_t hundredths = std::llround(value * 100);
  return static_cast<int>(hundredths * scale / 100);
}

const std::array<ZK_ISP_IMAGE_PROPERTIES, kISPPropertyCount>& ISPDefaultOrder() { return kDefaultOrder; }
