// The USB wire between the host and a simulated camera, with the faults a test put on it.
#pragma once

#include <memory>
#include <optional>

#include <winsim/FaultDescription.h>

#include "UsbDevice.h"
#include "UvcCamera.h"

namespace winsim {

// The extension unit's address in wIndex: its unit id over the VideoControl interface.
inline constexpr uint16_t kExtensionUnitIndex = UvcCamera::kExtensionUnitId << 8 | UvcCamera::kControlInterface;

// What a request to `camera`'s controls crosses on its way: the camera's USB fault plan, whose unplug and power loss
// detach the camera from the world, then the wire effects of `xuFault` (an extension-unit selector's older fault: its
// gate holds every request of the selector, its answerBytes cuts the answer of a GET_CUR), then the camera. The
// caller holds `camera` for the request's length; the wire does not.
std::shared_ptr<UsbDevice> CameraWire(UvcCamera& camera, const std::optional<SimXuFault>& xuFault);

}  // namespace winsim
