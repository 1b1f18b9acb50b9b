// The lock of the USB bridge downloads.
#include "BridgeDownloadMutex.h"

std::recursive_mutex& BridgeDownloadMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
