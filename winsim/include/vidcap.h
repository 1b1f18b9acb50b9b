// Video-capture topology interface identifiers.
#pragma once

#include "guiddef.h"

extern const IID IID_IKsTopologyInfo;
