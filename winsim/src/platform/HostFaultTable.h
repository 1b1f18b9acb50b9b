// The host faults injected by tests, consulted at the entry of the platform calls they can fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <winsim/HostFaults.h>

namespace winsim {

// Process-wide. Thread-safe.
class HostFaultTable {
 public:
  static HostFaultTable& Get();

  void Add(const HostFault& fault);
  void Clear();
  // Whether any fault is injected; calls without faults skip the table's lock.
  bool Armed() const { return armed_.load(std::memory_order_acquire); }
  // Counts a call of `call` against every fault it matches; the error of the first fault due, if any.
  std::optional<uint32_t> Take(HostCall call, uint32_t ioControlCode);

 private:
  struct Entry {
    HostFault fault;
    uint32_t seen = 0;  // matching calls so far
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::atomic<bool> armed_{false};  // entries_ is not empty
};

// The error a call of `call` fails with now, if any.
std::optional<uint32_t> TakeHostFault(HostCall call, uint32_t ioControlCode = 0);
// For calls that report through the last error: true, with the last error set, when the call fails now.
bool HostCallFails(HostCall call, uint32_t ioControlCode = 0);

}  // namespace winsim
