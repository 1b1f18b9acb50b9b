// The extension unit's part of a world file.
#pragma once

#include <vector>

#include <winsim/BridgeDescription.h>
#include <winsim/FaultPlan.h>
#include <winsim/PropertyCall.h>

#include "WorldFileReader.h"

namespace winsim {

// {optional "guid", "node", "firmwareVersion", "tunnelSize", "i2c": [{"address", "registerWidth", "size",
// "contents": [{"at", "bytes" or "header"}], "microcontroller", "ap1302"}], "gmsl": [...] (GmslFile.h), "faults":
// [{"selector", "result", "answerBytes"}]}; the faults become rules of the camera's property calls, added to `faults`.
SimExtensionUnit ReadExtensionUnit(const WorldFileReader& reader, std::vector<FaultRule<PropertyCall>>& faults);

}  // namespace winsim
