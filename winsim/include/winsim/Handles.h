// Test-only view of the stand-in's handle table.
#pragma once

#include <cstddef>

namespace winsim {

// Kernel handles and device information sets open in the process: a test compares the count before and after
// a call to see that it closed what it opened.
std::size_t OpenHandleCount();

}  // namespace winsim
