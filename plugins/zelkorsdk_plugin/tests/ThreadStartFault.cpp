// The program's own pthread_create, exported, comes first in symbol lookup, so every thread start of the process
// (std::thread included) passes here before the next definition: the sanitizer's, or the C library's.
#include "ThreadStartFault.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace channeltest {
namespace {

std::atomic<int> pendingFailures{0};

}  // namespace

void FailNextThreadStarts(int count) { pendingFailures = count; }

int PendingThreadStartFailures() { return pendingFailures; }

}  // namespace channeltest

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  int pending = channeltest::pendingFailures.load();
  while (pending > 0) {
    if (channeltest::pendingFailures.compare_exchange_weak(pending, pending - 1)) return EAGAIN;
  }
  return next(thread, attributes, start, argument);
}
