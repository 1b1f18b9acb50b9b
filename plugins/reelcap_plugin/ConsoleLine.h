// One message line on standard output or standard error, written whole and flushed.
#pragma once

#include <string>

namespace reelcap {

void OutLine(const std::string& text);
void ErrLine(const std::string& text);

}  // namespace reelcap
