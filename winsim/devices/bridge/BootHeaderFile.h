// A boot-data header as a world file describes it.
#pragma once

#include <winsim/BootHeader.h>

#include "WorldFileReader.h"

namespace winsim {

// {optional "version" (3), "contentOffset", "productName", "contentLen", "contentChecksum", "sensorType",
// "sensorFuseId" (8 words), "lensId" (16 bytes), "fixChecksum", "hbFwVersion" (2 bytes), "vendorFwVersion",
// "customNumber", "recordTime" (6 bytes), "mipiDatarate", "productVersion", "headInfo", "lensVersion",
// "contentVersion", "pllBootdataLen"}
SimBootHeader ReadBootHeader(const WorldFileReader& reader);

}  // namespace winsim
