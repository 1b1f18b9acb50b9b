// The DirectShow property interfaces of a simulated camera's media source.
#pragma once

#include <strmif.h>

#include "ComRef.h"
#include "MediaSource.h"

namespace winsim {

// Each answers from the camera's ProcAmp or camera-control table; a new reference for the caller.
IAMVideoProcAmp* NewVideoProcAmp(ComRef<MediaSource> source);
IAMCameraControl* NewCameraControl(ComRef<MediaSource> source);

}  // namespace winsim
