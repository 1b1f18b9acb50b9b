// The error of a malformed world description.
#pragma once

#include <stdexcept>

namespace winsim {

// A malformed world description: names the file (or "<text>") and the place.
class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace winsim
