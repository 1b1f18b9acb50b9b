// The DirectShow properties of a simulated UVC camera: ranges, current settings and their checks.
#pragma once

#include <vector>

#include <winsim/UvcDescription.h>

namespace winsim {

// One property set of a camera (ProcAmp or camera control). The caller serialises (the camera's lock).
class PropertyTable {
 public:
  explicit PropertyTable(std::vector<SimProperty>& properties) : properties_(properties) {}

  HRESULT Get(long property, long& value, long& flags) const;
  // `flags` must be one capability of the property: 1 automatic (the value is ignored; the current one stays) or
  // 2 manual (with `value` within the range).
  HRESULT Set(long property, long value, long flags);
  HRESULT Range(long property, long& min, long& max, long& step, long& defaultValue, long& caps) const;

 private:
  SimProperty* Find(long property) const;

  std::vector<SimProperty>& properties_;
};

}  // namespace winsim
