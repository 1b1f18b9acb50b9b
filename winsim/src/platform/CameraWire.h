// The USB wire between the host and a simulated camera, with the faults a test put on it.
#pragma once

#include <memory>

#include "UsbDevice.h"
#include "UvcCamera.h"

namespace winsim {

// What a request to `camera`'s controls crosses on its way: the camera's USB fault plan, whose unplug and power loss
// detach the camera from the world, then the camera. The caller holds `camera` for the request's length; the wire
// does not.
std::shared_ptr<UsbDevice> CameraWire(UvcCamera& camera);

}  // namespace winsim
