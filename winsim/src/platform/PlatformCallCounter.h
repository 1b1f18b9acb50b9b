// The count of one platform function's calls, kept in a process-wide list that the test-facing counts read.
#pragma once

#include <atomic>
#include <cstdint>

namespace winsim {

// Registers itself once and is never destroyed (its destructor is trivial), so calls during exit still count.
// Thread-safe: atomics, no lock.
class PlatformCallCounter {
 public:
  explicit PlatformCallCounter(const char* function) noexcept;
  PlatformCallCounter(const PlatformCallCounter&) = delete;
  PlatformCallCounter& operator=(const PlatformCallCounter&) = delete;

  void Add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t Count() const noexcept { return count_.load(std::memory_order_relaxed); }
  void Reset() noexcept { count_.store(0, std::memory_order_relaxed); }
  const char* Function() const noexcept { return function_; }
  PlatformCallCounter* Next() const noexcept { return next_; }

 private:
  const char* function_;
  std::atomic<uint64_t> count_{0};
  PlatformCallCounter* next_ = nullptr;
};

}  // namespace winsim

// Counts a call of the enclosing platform function under its own name.
#define WINSIM_COUNT_CALL()                                         \
  static winsim::PlatformCallCounter platformCallCounter(__func__); \
  platformCallCounter.Add()
