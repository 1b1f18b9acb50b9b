// DirectShow camera-control interface identifiers.
#pragma once

#include "guiddef.h"

extern const IID IID_IAMVideoProcAmp;
extern const IID IID_IAMCameraControl;
