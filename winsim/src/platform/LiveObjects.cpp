// The process-wide list of live-object counters and its test-only snapshots.
#include <winsim/LiveObjects.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace winsim {

namespace {

// Head of the counters' list: constant-initialised, so counters made during static initialisation find it.
constinit std::atomic<const LiveCounter*> counters{nullptr};

std::string Demangled(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 ? name.get() : type.name();
}

}  // namespace

LiveCounter::LiveCounter(const std::type_info& type) noexcept : type_(type), next_(counters.load()) {
  while (!counters.compare_exchange_weak(next_, this)) {
  }
}

std::map<std::string, long> LiveObjects() {
  std::map<std::string, long> counts;
  // Programs and the stand-in may each hold a counter of one class: their counts add up.
  for (const LiveCounter* counter = counters.load(); counter != nullptr; counter = counter->Next())
    counts[Demangled(counter->Type())] += counter->Count();
  return counts;
}

std::string LiveObjectsText() {
  std::string text;
  for (const auto& [name, count] : LiveObjects())
    if (count != 0) text += name + ": " + std::to_string(count) + "\n";
  return text;
}

}  // namespace winsim
