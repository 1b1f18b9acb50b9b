// The lock of the USB bridge downloads.
#include "BridgeDownloadLock.h"

#include "core/Logger.h"

namespace {

std::mutex downloads;
thread_local bool downloading = false;

}  // namespace

bool BridgeDownloadLock::RefusedOnThisThread(LogSite site) {
  if (downloading) LogErrorAt(site, "Bridge busy: this thread is already running a bridge download");
  return downloading;
}

// A log callback holds the log's lock, which the download holding this one waits for at its next line: the callback
// takes the lock only when it is free. (Its own lines are dropped, so the refusal has none.)
BridgeDownloadLock::BridgeDownloadLock(LogSite site) {
  if (!RefusedOnThisThread(site)) lock.emplace(downloads, downloading);
}
