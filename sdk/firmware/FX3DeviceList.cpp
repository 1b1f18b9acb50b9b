// FX3 boot-device discovery; the vendor library's device walk comes with the firmware upgrade.
#include "FX3DeviceList.h"

void EnumerateFX3Devices(std::vector<ZkDeviceInfo>& devices) { devices.clear(); }
