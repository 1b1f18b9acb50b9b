// The product identifiers of the camera models whose sensors support the eHDR properties.
#pragma once

#include <string>

// True when `pid` (four lower-case hexadecimal digits) is "0821", "0822" or, byte for byte, one of the values of key
// "pids" in section [EHDR] of the ZkConfig.conf that the configuration search finds; that file is read once, on the
// first call.
bool IseHDRSupportedPID(const std::string& pid);
