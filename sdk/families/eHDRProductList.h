// The product identifiers of the camera models whose sensors support the eHDR properties.
#pragma once

#include <string>

// True when `pid` (four lower-case hexadecimal digits) is one of the eHDR-capable models.
bool IseHDRSupportedPID(const std::string& pid);
