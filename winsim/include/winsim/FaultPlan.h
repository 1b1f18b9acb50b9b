// A fault plan: which requests fail, after how many, how often, and how.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <winsim/Fault.h>

namespace winsim {

// Which of the requests a rule matches it strikes: it lets the first `after` pass, then strikes every `every`-th
// one, at most `times` in all (none: no limit).
struct FaultSchedule {
  uint32_t after = 0;
  uint32_t every = 1;
  std::optional<uint32_t> times;

  static FaultSchedule Always(uint32_t after = 0) { return {after, 1, std::nullopt}; }
  static FaultSchedule Once(uint32_t after = 0) { return {after, 1, 1}; }
  static FaultSchedule EveryNth(uint32_t n, uint32_t after = 0) { return {after, n, std::nullopt}; }
  static FaultSchedule Times(uint32_t count, uint32_t after = 0) { return {after, 1, count}; }

  // Whether the matching request numbered `matched` (0-based) is struck, `struck` having been struck before it.
  bool Strikes(uint32_t matched, uint32_t struck) const;
};

template <class Request>
struct FaultRule {
  std::function<bool(const Request&)> match;  // none: every request
  FaultSchedule schedule;
  Fault fault;
};

// Thread-safe. Rules may be added while requests flow. Every rule a request matches counts it; the first rule due
// to strike it gives its fault, and later rules due too do not count it as struck. Predicates run under the plan's
// lock: they only look at the request.
template <class Request>
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<FaultRule<Request>> rules) {
    for (FaultRule<Request>& rule : rules) rules_.push_back({std::move(rule)});
  }

  void Add(FaultRule<Request> rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(rule)});
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
  }

  // The rules, without their counts: a plan made of them starts counting anew.
  std::vector<FaultRule<Request>> Rules() {
    std::lock_guard lock(mutex_);
    std::vector<FaultRule<Request>> rules;
    for (const Counted& counted : rules_) rules.push_back(counted.rule);
    return rules;
  }

  // Counts `request` and gives the fault it meets, if any.
  std::optional<Fault> Next(const Request& request) {
    std::lock_guard lock(mutex_);
    std::optional<Fault> due;
    for (Counted& counted : rules_) {
      if (counted.rule.match && !counted.rule.match(request)) continue;
      if (counted.rule.schedule.Strikes(counted.matched++, counted.struck) && !due) {
        ++counted.struck;
        due = counted.rule.fault;
      }
    }
    return due;
  }

 private:
  struct Counted {
    FaultRule<Request> rule;
    uint32_t matched = 0;
    uint32_t struck = 0;
  };

  std::mutex mutex_;
  std::vector<Counted> rules_;
};

}  // namespace winsim
