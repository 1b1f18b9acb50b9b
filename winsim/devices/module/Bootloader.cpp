// The bootloaders' shared answers.
#include "Bootloader.h"

#include <thread>

namespace winsim {

I2cResult Bootloader::TimedOut(std::span<const uint8_t> write) {
  std::this_thread::sleep_for(kTimeoutPause);
  return {I2cStatus::kTimeout, static_cast<uint32_t>(write.size()), 0};
}

}  // namespace winsim
