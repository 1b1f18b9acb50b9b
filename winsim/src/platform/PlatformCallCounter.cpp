// The process-wide list of platform call counters and its test-facing snapshot.
#include "PlatformCallCounter.h"

#include <winsim/PlatformCalls.h>

namespace winsim {

namespace {

// Head of the counters' list: constant-initialised, so a counter made during static initialisation finds it.
constinit std::atomic<PlatformCallCounter*> counters{nullptr};

}  // namespace

PlatformCallCounter::PlatformCallCounter(const char* function) noexcept : function_(function), next_(counters.load()) {
  while (!counters.compare_exchange_weak(next_, this)) {
  }
}

std::map<std::string, uint64_t> PlatformCallCounts() {
  std::map<std::string, uint64_t> counts;
  for (const PlatformCallCounter* counter = counters.load(); counter != nullptr; counter = counter->Next()) {
    if (counter->Count() != 0) counts[counter->Function()] += counter->Count();
  }
  return counts;
}

void ResetPlatformCallCounts() {
  for (PlatformCallCounter* counter = counters.load(); counter != nullptr; counter = counter->Next()) counter->Reset();
}

}  // namespace winsim
