// The lock of the USB bridge downloads.
#pragma once

#include <optional>

#include "core/CallbackSafeLock.h"
#include "core/LogSite.h"

// Held by each bridge download export for its whole run, so the process drives one boot device at a time: a
// download searches for the first boot device present, which another one's camera may have just become. Not
// recursive: the exports that choose a route call the others' bodies, which take no lock. Thread-safe.
class BridgeDownloadLock {
 public:
  // Whether this thread already runs a bridge download (a call from its progress or log callback); then an error
  // line at `site`.
  static bool RefusedOnThisThread(LogSite site);

  // Waits for the lock; refused at once, as above, on a thread that holds it, and in a log callback while another
  // thread holds it.
  explicit BridgeDownloadLock(LogSite site);
  explicit operator bool() const { return lock && *lock; }

 private:
  std::optional<CallbackSafeLock> lock;
};
