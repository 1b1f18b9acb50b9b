// The firmware object of the AP1302 modules.
#include "ZkKORBFirmwareUpgrade.h"

#include "PendingOperation.h"

int ZkKORBFirmwareUpgrade::CheckProduct(std::string&, std::string&) {
  return PendingOperation("ZkKORBFirmwareUpgrade::CheckProduct", __LINE__);
}

ZK_UPGRADE_RESULT ZkKORBFirmwareUpgrade::UpgradeSensorFW(std::string, std::function<void(int)>) {
  return static_cast<ZK_UPGRADE_RESULT>(PendingOperation("ZkKORBFirmwareUpgrade::UpgradeSensorFW", __LINE__));
}
