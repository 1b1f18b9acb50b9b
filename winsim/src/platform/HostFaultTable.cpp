// Injected host faults: counting matching calls and choosing the one that fails.
#include "HostFaultTable.h"

#include <stdexcept>

#include <windows.h>

namespace winsim {

namespace {

// A fault must fail some call: a failure code (an HRESULT with its top bit set; any other form non-zero; for a class
// registration not the answer of an existing class), at least one call, and a request only for DeviceIoControl.
bool Valid(const HostFault& fault) {
  const bool failure = fault.error != 0 &&
                       (fault.call != HostCall::kMFEnumDeviceSources || (fault.error & 0x80000000u) != 0) &&
                       (fault.call != HostCall::kRegisterClass || fault.error != ERROR_CLASS_ALREADY_EXISTS);
  return failure && fault.times > 0 && (fault.ioControlCode == 0 || fault.call == HostCall::kDeviceIoControl);
}

bool Matches(const HostFault& fault, HostCall call, uint32_t ioControlCode) {
  return fault.call == call && (fault.ioControlCode == 0 || fault.ioControlCode == ioControlCode);
}

bool Due(const HostFault& fault, uint32_t seen) {
  return seen > fault.after && (fault.times == HostFault::kEveryCall || seen - fault.after <= fault.times);
}

}  // namespace

HostFaultTable& HostFaultTable::Get() {
  static HostFaultTable* table = new HostFaultTable;  // never destroyed: platform calls may come during exit
  return *table;
}

void HostFaultTable::Add(const HostFault& fault) {
  if (!Valid(fault)) {
    throw std::invalid_argument(
        "winsim: a host fault needs a failure code, a call to fail and a request only for "
        "DeviceIoControl");
  }
  std::lock_guard lock(mutex_);
  entries_.push_back({fault});
  armed_.store(true, std::memory_order_release);
}

void HostFaultTable::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  armed_.store(false, std::memory_order_release);
}

std::optional<uint32_t> HostFaultTable::Take(HostCall call, uint32_t ioControlCode) {
  std::lock_guard lock(mutex_);
  std::optional<uint32_t> error;
  for (Entry& entry : entries_) {
    if (!Matches(entry.fault, call, ioControlCode)) continue;
    if (entry.seen < UINT32_MAX) ++entry.seen;
    if (!error && Due(entry.fault, entry.seen)) error = entry.fault.error;
  }
  return error;
}

std::optional<uint32_t> TakeHostFault(HostCall call, uint32_t ioControlCode) {
  HostFaultTable& table = HostFaultTable::Get();
  return table.Armed() ? table.Take(call, ioControlCode) : std::nullopt;
}

bool HostCallFails(HostCall call, uint32_t ioControlCode) {
  if (!HostFaultTable::Get().Armed()) return false;
  const std::optional<uint32_t> error = TakeHostFault(call, ioControlCode);
  if (error) SetLastError(*error);
  return error.has_value();
}

void InjectHostFault(const HostFault& fault) { HostFaultTable::Get().Add(fault); }
void ClearHostFaults() { HostFaultTable::Get().Clear(); }

}  // namespace winsim
