// One message line on standard output or standard error, written whole and flushed.
#include "ConsoleLine.h"

#include <iostream>

namespace reelcap {

namespace {

// One insertion per line, so lines of concurrent writers do not interleave.
void WriteLine(std::ostream& stream, const std::string& text) { stream << (text + '\n') << std::flush; }

}  // namespace

void OutLine(const std::string& text) { WriteLine(std::cout, text); }

void ErrLine(const std::string& text) { WriteLine(std::cerr, text); }

}  // namespace reelcap
