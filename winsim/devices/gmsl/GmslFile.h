// The GMSL chips' part of a world file.
#pragma once

#include <vector>

#include <winsim/GmslDescription.h>

#include "WorldFileReader.h"

namespace winsim {

// [{"model", "address", "serializers": [{"address", "port", "connected", "forward" and "reverse": {"lockMv",
// "errorFreeMv", "errorReads": [...]}}]}]; every member but "serializers"' own has its default when absent.
std::vector<SimGmslDeserializer> ReadGmsl(const WorldFileReader& reader);

}  // namespace winsim
