// The extension unit's part of a world file.
#pragma once

#include <winsim/BridgeDescription.h>

#include "WorldFileReader.h"

namespace winsim {

// {optional "guid", "node", "firmwareVersion", "tunnelSize", "i2c": [{"address", "registerWidth", "size",
// "contents": [{"at", "bytes" or "header"}], "microcontroller", "ap1302"}], "gmsl": [...] (GmslFile.h), "faults":
// [{"selector", "result", "answerBytes"}]}
SimExtensionUnit ReadExtensionUnit(const WorldFileReader& reader);

}  // namespace winsim
