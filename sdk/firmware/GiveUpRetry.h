// The retry of a module operation's transfers that gave up waiting for the module bus.
#pragma once

#include <functional>

#include "core/LogSite.h"

// Made for one operation; the caller serialises. A transfer that gave up waiting for the bus sent nothing. Until the
// operation has begun to change the module's memory, that answers the transfer at once, so that the operation can
// still stop with the memory as it was; from then on, the transfer is made again.
class GiveUpRetry {
 public:
  // What a failure the device answered does: ends the transfer, or is tried again as a give-up would be.
  enum class Failures { kAnswered, kRetried };

  // The operation has begun to change the module's memory.
  void Begin() { begun = true; }
  bool Begun() const { return begun; }
  // Whether the last transfer's last attempt gave up waiting for the bus.
  bool GaveUp() const { return gaveUp; }

  // `write` (negative on failure) in up to three attempts 200 ms apart; each failed attempt that counts logs "I2C
  // write failed on attempt k/3" at `site`. The last attempt's result.
  int Write(LogSite site, const std::function<int()>& write, Failures failures = Failures::kAnswered);
  // The same for `read`, whose failures the device answered end it; "I2C read gave up on attempt k/3".
  int Read(LogSite site, const std::function<int()>& read);

 private:
  // `what` names a failed attempt in its line.
  int Run(LogSite site, const char* what, const std::function<int()>& transfer, Failures failures);

  bool begun = false;
  bool gaveUp = false;
};
