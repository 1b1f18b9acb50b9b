// Kernel-streaming control interface identifiers.
#pragma once

#include "guiddef.h"

extern const IID IID_IKsControl;
