// What a device on the bus may do to it from its port: the world hands it to each device it attaches.
#pragma once

#include <chrono>
#include <memory>

namespace winsim {

class BusDevice;

// Thread-safe; a device calls it outside its own locks.
class UsbPort {
 public:
  virtual ~UsbPort() = default;
  // The device's identity changed in place: the topology is taken anew.
  virtual void Changed() = 0;
  // `device` leaves the bus and `next` (the device itself, another one of its id, or none) comes up on the same port
  // `after` a delay of device time; false, and nothing comes up, when `device` had left already.
  virtual bool Reenumerate(const BusDevice& device, std::shared_ptr<BusDevice> next,
                           std::chrono::milliseconds after) = 0;
  // `device` left the bus by itself (unplugged, or its power failed); false when it had left already.
  virtual bool Left(const BusDevice& device) = 0;
};

}  // namespace winsim
