// The USB wire between the host and a simulated camera.
#include "CameraWire.h"

#include "faults/FaultyUsbDevice.h"

namespace winsim {

std::shared_ptr<UsbDevice> CameraWire(UvcCamera& camera) {
  std::shared_ptr<UsbDevice> wire(std::shared_ptr<UsbDevice>(), &camera);  // not owning: the caller holds it
  if (std::shared_ptr<FaultPlan<UsbRequest>> plan = camera.UsbFaults()) {
    wire =
        std::make_shared<FaultyUsbDevice>(std::move(wire), std::move(plan), [&camera] { camera.Port().Left(camera); });
  }
  return wire;
}

}  // namespace winsim
