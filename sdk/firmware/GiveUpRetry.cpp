// The retry of a module operation's transfers that gave up waiting for the module bus.
#include "GiveUpRetry.h"

#include <windows.h>

#include "core/Logger.h"
#include "families/ModuleBusLock.h"

namespace {

// Attempts per transfer, the first one included; each logged line counts against this number as
// "k/3".
constexpr int kGiveUpAttempts = 3;
constexpr DWORD kGiveUpRetryWait = 200;

}  // namespace

int GiveUpRetry::Write(LogSite site, const std::function<int()>& write, Failures failures) {
  return Run(site, "write failed", write, failures);
}

int GiveUpRetry::Read(LogSite site, const std::function<int()>& read) {
  return Run(site, "read gave up", read, Failures::kAnswered);
}

// Each attempt opens its own bus-lock watch, so `gaveUp` describes only the last attempt. A
// give-up is retried only after `Begin`. A failure the device answered is retried only with
// `kRetried`. Before `Begin`, a give-up therefore returns after a single attempt and logs nothing.
int GiveUpRetry::Run(LogSite site, const char* what, const std::function<int()>& transfer, Failures failures) {
  for (int attempt = 1;; ++attempt) {
    const ModuleBusLock::GiveUpWatch watch;
    const int result = transfer();
    gaveUp = result < 0 && watch.GaveUp();
    const bool again = gaveUp ? begun : failures == Failures::kRetried;
    if (result >= 0 || !again) return result;
    LogWarnAt(site, "I2C {} on attempt {}/{}", what, attempt, kGiveUpAttempts);
    if (attempt == kGiveUpAttempts) return result;
    Sleep(kGiveUpRetryWait);
  }
}
