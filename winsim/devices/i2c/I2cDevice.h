// A device on an I2C bus, seen from the wire: it takes the bytes of a write and answers the bytes of a read.
#pragma once

#include <cstdint>
#include <span>

namespace winsim {

// How a transaction ended on the wire.
enum class I2cStatus {
  kOk,
  kAddressNack,  // nobody acknowledged the address byte
  kDataNack,     // the device refused a byte of the write; the transaction stopped there
  kTimeout,      // the device held the clock past the host's limit
};

struct I2cResult {
  I2cStatus status = I2cStatus::kOk;
  uint32_t written = 0;  // bytes of the write the device acknowledged
  uint32_t read = 0;     // bytes of the read the device drove; the rest read 0xFF (the bus idles high)
  bool operator==(const I2cResult&) const = default;
};

// Implementations own their state and their lock: thread-safe, and one transaction is atomic for the device. A
// request that hangs holds no lock of another object while it waits.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;

  // One transaction addressed to the device: the bytes of `write` after a start (none: a read alone), then, after
  // a repeated start, `read.size()` bytes answered into `read` (none: a write alone). The read happens only when
  // every written byte was acknowledged; after a refusal `read` is left as it was.
  virtual I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) = 0;
};

}  // namespace winsim
