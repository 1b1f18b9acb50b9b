// The lock of the USB bridge downloads.
#include "BridgeDownloadLock.h"

#include <mutex>

#include "core/Logger.h"

namespace {

std::mutex downloads;
thread_local bool downloading = false;

}  // namespace

bool BridgeDownloadLock::RefusedOnThisThread(LogSite site) {
  if (downloading) LogErrorAt(site, "Bridge busy: this thread is already running a bridge download");
  return downloading;
}

BridgeDownloadLock::BridgeDownloadLock(LogSite site) {
  if (RefusedOnThisThread(site)) return;
  downloads.lock();
  downloading = held = true;
}

BridgeDownloadLock::~BridgeDownloadLock() {
  if (!held) return;
  downloading = false;
  downloads.unlock();
}
