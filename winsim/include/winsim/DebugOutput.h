// What the process wrote for a debugger (OutputDebugStringA/W), captured as UTF-8. Thread-safe.
#pragma once

#include <string>

namespace winsim {

std::string DebugOutput();
void ClearDebugOutput();

}  // namespace winsim
