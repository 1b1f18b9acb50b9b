// The description of a camera's UVC function: its native media types and its DirectShow property tables.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <guiddef.h>
#include <winsim/Blob.h>

namespace winsim {

// A media-type attribute value of an IUnknown kind: the type answers with an object, never read by value.
struct UnknownValue {
  bool operator==(const UnknownValue&) const = default;
};
using AttributeValue = std::variant<uint32_t, uint64_t, double, GUID, std::wstring, Blob, UnknownValue>;

struct MediaAttribute {
  GUID key;
  AttributeValue value;
};

// One native media type of a camera's video stream: its attributes in the order the store reports them.
struct SimMediaType {
  std::vector<MediaAttribute> attributes;
};

// The attributes a UVC camera reports for one (subtype, size, frame rate): major type, subtype, frame size,
// frame rate, rate range, aspect ratio, interlace mode, stride, sample size, independence and format type.
SimMediaType VideoMediaType(const GUID& subtype, uint32_t width, uint32_t height, uint32_t rateNumerator,
                            uint32_t rateDenominator);

// One DirectShow camera property (ProcAmp or camera control) and its current setting.
struct SimProperty {
  int32_t property = 0;  // VideoProcAmpProperty or CameraControlProperty number
  int32_t min = 0;
  int32_t max = 0;
  int32_t step = 1;
  int32_t defaultValue = 0;
  int32_t caps = 2;  // 1 automatic | 2 manual
  int32_t value = 0;
  int32_t flags = 2;
};

// The tables every camera has unless a test or the world file replaces them.
std::vector<SimProperty> DefaultProcAmp();
std::vector<SimProperty> DefaultCameraControl();

}  // namespace winsim
