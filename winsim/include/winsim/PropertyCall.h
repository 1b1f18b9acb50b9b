// A call on one of a camera's properties as a fault plan sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace winsim {

// A DirectShow ProcAmp or camera-control call, or a kernel-streaming request to the extension unit's node.
struct PropertyCall {
  enum class Set { kProcAmp, kCameraControl, kExtensionUnit };
  enum class Verb { kGet, kSet, kRange, kLength };  // kRange: GetRange; kLength: a request asking the length
  Set set = Set::kProcAmp;
  Verb verb = Verb::kGet;
  uint32_t property = 0;  // the VideoProcAmpProperty or CameraControlProperty number, or the unit's selector

  // Calls of `property` of `set`: those of `verb` when given.
  static std::function<bool(const PropertyCall&)> Of(Set set, uint32_t property,
                                                     std::optional<Verb> verb = std::nullopt);
};

}  // namespace winsim
