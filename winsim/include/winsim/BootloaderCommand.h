// A command to a module's resident bootloader as a fault plan sees it.
#pragma once

#include <cstdint>
#include <functional>

namespace winsim {

struct BootloaderCommand {
  uint8_t command = 0;  // protocol A: the command byte; B: the command tag

  // Commands `command`.
  static std::function<bool(const BootloaderCommand&)> Is(uint8_t command);
};

}  // namespace winsim
