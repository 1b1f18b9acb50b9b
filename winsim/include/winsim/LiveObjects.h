// Counts of the stand-in's live COM objects by class, so that tests see a leaked reference.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <typeinfo>

namespace winsim {

// The live objects of one class. A counter registers itself once and is never destroyed (its destructor is
// trivial), so objects released during exit still count down safely. Thread-safe: atomics, no lock.
class LiveCounter {
 public:
  explicit LiveCounter(const std::type_info& type) noexcept;
  LiveCounter(const LiveCounter&) = delete;
  LiveCounter& operator=(const LiveCounter&) = delete;

  void Add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void Remove() noexcept { count_.fetch_sub(1, std::memory_order_relaxed); }
  long Count() const noexcept { return count_.load(std::memory_order_relaxed); }
  const std::type_info& Type() const noexcept { return type_; }
  const LiveCounter* Next() const noexcept { return next_; }

 private:
  const std::type_info& type_;
  std::atomic<long> count_{0};
  const LiveCounter* next_ = nullptr;
};

// Counts its owner, while it exists, as a live object of class T: a member or base of the counted object.
// Thread-safe.
template <class T>
class LiveCount {
 public:
  LiveCount() noexcept { Counter().Add(); }
  LiveCount(const LiveCount&) noexcept : LiveCount() {}
  LiveCount& operator=(const LiveCount&) noexcept { return *this; }
  ~LiveCount() { Counter().Remove(); }

 private:
  static LiveCounter& Counter() noexcept {
    static LiveCounter counter(typeid(T));
    return counter;
  }
};

// The class under which the stand-in counts its holdings of a T it does not own (a caller's callback).
template <class T>
struct Held {};

// Test-only: live objects by class name (the demangled type), classes counted so far included, at zero too.
std::map<std::string, long> LiveObjects();
// Test-only: the classes with live objects, one "class: count" line each; empty when none is alive.
std::string LiveObjectsText();

}  // namespace winsim
