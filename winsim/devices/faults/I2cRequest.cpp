// The transactions on an I2C bus that a fault rule matches.
#include <winsim/I2cRequest.h>

namespace winsim {

std::optional<uint32_t> I2cRequest::Register(uint8_t width) const {
  if (write.size() < width) return std::nullopt;
  uint32_t reg = 0;
  for (std::size_t i = 0; i < width; ++i) reg = reg << 8 | write[i];
  return reg;
}

std::function<bool(const I2cRequest&)> I2cRequest::To(uint8_t address) {
  return [=](const I2cRequest& r) { return r.address == address; };
}

std::function<bool(const I2cRequest&)> I2cRequest::ToRegister(uint8_t address, uint32_t reg, uint8_t width) {
  return [=](const I2cRequest& r) { return r.address == address && r.Register(width) == reg; };
}

}  // namespace winsim
