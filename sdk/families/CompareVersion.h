// Dotted version texts: the four-part comparison of the firmware gates and the text of four version bytes.
#pragma once

#include <cstdint>
#include <string>

// -1 when `version` is below `minimum` or has fewer than four parts, 1 when above, 0 when the first four parts are
// equal. Parts compare as their low byte; a part that is not a number compares as 0, and a missing part of
// `minimum` as 0.
int CompareVersion(const std::string& version, const std::string& minimum);

// The four bytes as decimal numbers of at least two digits joined by ".", e.g. "24.07.03.00".
std::string VersionText(const uint8_t (&bytes)[4]);
