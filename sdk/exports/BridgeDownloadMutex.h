// The lock of the USB bridge downloads.
#pragma once

#include <mutex>

// Held by each bridge download export for its whole run, so the process drives one boot device at a time: a
// download searches for the first boot device present, which another one's camera may have just become. Recursive:
// the exports that choose a route call the others.
std::recursive_mutex& BridgeDownloadMutex();
