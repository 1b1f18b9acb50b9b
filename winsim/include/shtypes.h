// Shell identifier types.
#pragma once

#include "guiddef.h"

typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
