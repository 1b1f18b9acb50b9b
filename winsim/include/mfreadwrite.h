// Media Foundation source-reader identifiers.
#pragma once

#include "mfobjects.h"

extern const IID IID_IMFSourceReaderCallback;

extern const GUID MF_SOURCE_READER_ASYNC_CALLBACK;
