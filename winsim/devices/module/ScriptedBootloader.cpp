// The scripted bootloader face.
#include "ScriptedBootloader.h"

#include <algorithm>

namespace winsim {

bool ReplyScript::Take(std::span<uint8_t> out) {
  // A short read ends the script: `next_` jumps to the end, so every later read fails. With 3
  // bytes left, a 4-byte read fails, and a 2-byte read after it fails too.
  if (bytes_->size() - next_ < out.size()) {
    next_ = bytes_->size();
    return false;
  }
  std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(next_), out.size(), out.begin());
  next_ += out.size();
  return true;
}

Bootloader::Answer ScriptedBootloader::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  const auto written = static_cast<uint32_t>(write.size());
  // A write-only transfer uses no script bytes and always succeeds.
  if (read.empty()) return {{I2cStatus::kOk, written, 0}};
  // A refusal still reports every written byte, with none read.
  if (!script_->Take(read)) return {{I2cStatus::kAddressNack, written, 0}};
  return {{I2cStatus::kOk, written, static_cast<uint32_t>(read.size())}};
}

}  // namespace winsim
