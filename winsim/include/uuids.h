// DirectShow format-block identifiers.
#pragma once

#include "guiddef.h"

extern const GUID FORMAT_VideoInfo;
