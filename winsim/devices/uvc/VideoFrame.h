// One frame as a camera hands it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace winsim {

// The frame's bytes in a buffer of `maxLength` bytes, of which the first `length` hold it. The bytes' owner
// decides where they go when the last holder lets them go.
struct VideoFrame {
  std::shared_ptr<uint8_t[]> bytes;
  std::size_t length = 0;
  std::size_t maxLength = 0;
};

}  // namespace winsim
