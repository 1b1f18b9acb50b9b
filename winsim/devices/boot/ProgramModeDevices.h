// The devices a camera's bridge becomes in its program mode.
#pragma once

#include <memory>

#include <winsim/SimCamera.h>

namespace winsim {

class BusDevice;

// The device that comes up on the camera's port when its bridge enters program mode, as its description's
// `programMode.becomes` (or its pid) names it; null for a name no device class answers to.
std::shared_ptr<BusDevice> MakeProgramModeDevice(const SimCamera& camera);

}  // namespace winsim
