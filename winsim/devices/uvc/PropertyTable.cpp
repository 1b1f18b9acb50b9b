// The DirectShow properties of a simulated UVC camera.
#include "PropertyTable.h"

#include <algorithm>

#include <strmif.h>
#include <vfwmsgs.h>

namespace winsim {

namespace {

// kAuto and kManual are single bits of a property's caps and flags, so kBoth (3) marks a property
// that takes either mode.
constexpr int32_t kAuto = 1;
constexpr int32_t kManual = 2;
constexpr int32_t kBoth = kAuto | kManual;

// A property only ever set by hand: both its capabilities and its starting mode are manual, and
// its current value starts at its default.
SimProperty Manual(int32_t property, int32_t min, int32_t max, int32_t step, int32_t defaultValue) {
  return {property, min, max, step, defaultValue, kManual, defaultValue, kManual};
}

// A property that can also be set by hand but starts in automatic mode.
SimProperty Automatic(int32_t property, int32_t min, int32_t max, int32_t step, int32_t defaultValue) {
  return {property, min, max, step, defaultValue, kBoth, defaultValue, kAuto};
}

}  // namespace

std::vector<SimProperty> DefaultProcAmp() {
  return {Manual(VideoProcAmp_Brightness, -64, 64, 1, 0),
          Manual(VideoProcAmp_Contrast, 0, 95, 1, 32),
          Manual(VideoProcAmp_Hue, -2000, 2000, 1, 0),
          Manual(VideoProcAmp_Saturation, 0, 100, 1, 64),
          Manual(VideoProcAmp_Sharpness, 0, 7, 1, 3),
          Manual(VideoProcAmp_Gamma, 100, 300, 1, 100),
          Automatic(VideoProcAmp_WhiteBalance, 2800, 6500, 10, 4600),
          Manual(VideoProcAmp_BacklightCompensation, 0, 2, 1, 1),
          Manual(VideoProcAmp_Gain, 0, 100, 1, 0)};
}

std::vector<SimProperty> DefaultCameraControl() {
  return {Manual(CameraControl_Zoom, 100, 500, 1, 100), Automatic(CameraControl_Exposure, -13, -1, 1, -6),
          Automatic(CameraControl_Focus, 0, 1023, 1, 68)};
}

// Linear search for the first entry with this number; null when there is none. The mutable pointer
// comes from a const method because properties_ is a reference, and Set writes through it.
SimProperty* PropertyTable::Find(long property) const {
  const auto found = std::find_if(properties_.begin(), properties_.end(),
                                  [&](const SimProperty& entry) { return entry.property == property; });
  return found == properties_.end() ? nullptr : &*found;
}

HRESULT PropertyTable::Get(long property, long& value, long& flags) const {
  const SimProperty* entry = Find(property);
  if (entry == nullptr) return E_PROP_ID_UNSUPPORTED;
  value = entry->value;
  flags = entry->flags;
  return S_OK;
}

HRESULT PropertyTable::Set(long property, long value, long flags) {
  SimProperty* entry = Find(property);
  if (entry == nullptr) return E_PROP_ID_UNSUPPORTED;
  // The flags must name exactly one mode, and one the property has. Flags 3 or 0 fail, and flags 1
  // on Brightness (caps 2) gives 2 & 1 = 0 and fails with E_INVALIDARG.
  const bool oneCapability = (flags == kAuto || flags == kManual) && (entry->caps & flags) != 0;
  if (!oneCapability) return E_INVALIDARG;
  if (flags == kManual) {
    // Only the inclusive bounds are checked, not the step, so 4605 passes for WhiteBalance (2800
    // to 6500, step 10).
    if (value < entry->min || value > entry->max) return E_INVALIDARG;
    entry->value = static_cast<int32_t>(value);
  }  // automatic: the device chooses the value from now on
  entry->flags = static_cast<int32_t>(flags);
  return S_OK;
}

HRESULT PropertyTable::Range(long property, long& min, long& max, long& step, long& defaultValue, long& caps) const {
  const SimProperty* entry = Find(property);
  if (entry == nullptr) return E_PROP_ID_UNSUPPORTED;
  min = entry->min;
  max = entry->max;
  step = entry->step;
  defaultValue = entry->defaultValue;
  caps = entry->caps;
  return S_OK;
}

}  // namespace winsim
