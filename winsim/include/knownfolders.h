// Identifiers of the known folders.
#pragma once

#include "shtypes.h"

extern const KNOWNFOLDERID FOLDERID_Downloads;  // {374DE290-123F-4565-9164-39C4925E467B}
