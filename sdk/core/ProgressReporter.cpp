// Progress reports of long operations.
#include "ProgressReporter.h"

#include <algorithm>

#include "GiveUpCount.h"

namespace {

// How many progress callables this thread is running, one inside another; thread-local, so each
// thread counts only its own, and ProgressCallbackDepth reads it.
thread_local int callbackDepth = 0;

// Counts a progress callable's run on this thread, however it is left.
class CallbackScope {
 public:
  CallbackScope() { ++callbackDepth; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  ~CallbackScope() { --callbackDepth; }
};

}  // namespace

int ProgressCallbackDepth() { return callbackDepth; }

int SinglePrecisionScale(uint64_t done, uint64_t total, int width) {
  return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * static_cast<float>(width));
}

int WideScale(uint64_t done, uint64_t total, int width) {
  return static_cast<int>(done * static_cast<uint64_t>(width) / total);
}

int Unsigned32Scale(uint64_t done, uint64_t total, int width) {
  return static_cast<int>(static_cast<uint32_t>(width) * static_cast<uint32_t>(done) / static_cast<uint32_t>(total));
}

ProgressReporter::ProgressReporter(std::function<void(int)> target, ProgressScale scale, Repeats repeats)
    : target(std::move(target)), scale(scale), repeats(repeats) {}

void ProgressReporter::Report(int percent) { Send(percent, last); }

void ProgressReporter::Step(int from, int to, uint64_t done, uint64_t total) {
  if (!target) return;
  // With repeats skipped the threshold is raised to `from`, so a part's start that equals the
  // previous part's end is not sent twice; e.g. from 20, to 60, 1 of 4 with WideScale gives 20 +
  // 40 × 1 / 4 = 30.
  Send(from + scale(done, total, to - from), repeats == Repeats::kSkipped ? std::max(last, from) : last);
}

void ProgressReporter::Done() { Send(100, last); }

std::function<void(int)> ProgressReporter::Share(int64_t k, int64_t count) {
  if (!target) return {};
  // The callable holds `this`, so it must not outlive the reporter; e.g. k 1, count 4 and p 50
  // give (100 + 50) / 4 = 37.
  return [this, k, count](int percent) { Send(static_cast<int>((k * 100 + percent) / count), last); };
}

void ProgressReporter::Send(int percent, int reported) {
  const bool rises = repeats == Repeats::kSkipped ? percent > reported : percent >= reported;
  if (!target || !rises) return;
  // Recorded before the callable runs, so a report made from inside it is compared with this
  // value.
  last = percent;
  // Both guards end when the callable returns or throws.
  const CallbackScope scope;
  const GiveUpCount::Kept giveUps;
  target(percent);
}
