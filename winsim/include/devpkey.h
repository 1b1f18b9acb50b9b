// Keys of the device properties the system reads.
#pragma once

#include "devpropdef.h"

// {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 37: a string list of location paths.
extern const DEVPROPKEY DEVPKEY_Device_LocationPaths;
