// The OSP profile readers.
#include "OSPProfile.h"

#include "PendingOperation.h"

int OSPProfile::SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG) {
  return PendingOperation("OSPProfile::SetOSPProfileFlag", __LINE__);
}

int KORAOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>&) {
  return PendingOperation("KORAOSPProfile::GetOSPProfilePrivate", __LINE__);
}

int KORAOSPProfile::GetOSPProfileConfig(std::string&) {
  return PendingOperation("KORAOSPProfile::GetOSPProfileConfig", __LINE__);
}

int KORAOSPProfile::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG&) {
  return PendingOperation("KORAOSPProfile::GetOSPProfileFlag", __LINE__);
}

int KORBOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>&) {
  return PendingOperation("KORBOSPProfile::GetOSPProfilePrivate", __LINE__);
}

int KORBOSPProfile::GetOSPProfileConfig(std::string&) {
  return PendingOperation("KORBOSPProfile::GetOSPProfileConfig", __LINE__);
}

int KORBOSPProfile::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG&) {
  return PendingOperation("KORBOSPProfile::GetOSPProfileFlag", __LINE__);
}
