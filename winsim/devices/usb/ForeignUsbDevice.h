// A USB device on the bus that none of the system's operations speaks to: it stalls every request.
#pragma once

#include "BusDevice.h"

namespace winsim {

class ForeignUsbDevice final : public BusDevice {
 public:
  using BusDevice::BusDevice;

 protected:
  Reply Answer(const SetupPacket&, std::span<uint8_t>) override { return Stall(); }
};

}  // namespace winsim
