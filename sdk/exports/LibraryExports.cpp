// The greeting export.
#include "core/Logger.h"

void HelloZelkorSDK() {
  LogInfo("Hello ZelkorSDK!");
  LogInfo("Version: {}", ZK_VERSION_TEXT);
}
