// The platform's umbrella header.
#pragma once

#include "minwindef.h"
#include "winerror.h"
#include "guiddef.h"
#include "unknwn.h"
#include "combaseapi.h"
#include "synchapi.h"
#include "handleapi.h"
#include "errhandlingapi.h"
#include "libloaderapi.h"
#include "winbase.h"
#include "fileapi.h"
#include "ioapiset.h"
#include "stringapiset.h"
#include "winioctl.h"
