// FX3 boot devices found through the bridge vendor's device library.
#pragma once

#include <vector>

#include "zelkorsdk.h"

// Clears `devices` and appends one record per FX3 boot device present.
void EnumerateFX3Devices(std::vector<ZkDeviceInfo>& devices);
