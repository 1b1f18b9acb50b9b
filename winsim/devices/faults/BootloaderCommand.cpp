// The bootloader commands that a fault rule matches.
#include <winsim/BootloaderCommand.h>

namespace winsim {

std::function<bool(const BootloaderCommand&)> BootloaderCommand::Is(uint8_t command) {
  return [=](const BootloaderCommand& c) { return c.command == command; };
}

}  // namespace winsim
