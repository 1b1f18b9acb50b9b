// A UVC camera's part of a world file.
#pragma once

#include <winsim/SimCamera.h>

#include "WorldFileReader.h"

namespace winsim {

// One entry of the world's device list whose kind is "camera" (or absent).
SimCamera ReadUvcCamera(const WorldFileReader& reader);
// A device's "usb" member: controller, hubPorts, port, speed, v2Flags.
UsbPlacement ReadPlacement(const WorldFileReader& reader);
// A camera's "programMode" member.
SimProgramMode ReadProgramMode(const WorldFileReader& reader);

}  // namespace winsim
