// The progress of a long operation as its caller sees it: whole percentages that never fall, the steps of each part
// scaled into its sub-range in the operation's own arithmetic, shares for sub-operations, and 100 on success.
#pragma once

#include <cstdint>
#include <functional>

// The points of `width` that `done` of `total` make, computed as one operation computes them.
using ProgressScale = int (*)(uint64_t done, uint64_t total, int width);

// int(done / total × width) in single precision, truncated.
int SinglePrecisionScale(uint64_t done, uint64_t total, int width);
// done × width / total in 64-bit integers.
int WideScale(uint64_t done, uint64_t total, int width);
// width × done / total in unsigned 32-bit integers, wrapping as they do.
int Unsigned32Scale(uint64_t done, uint64_t total, int width);

// How many callers' progress callables this thread is running, one inside another.
int ProgressCallbackDepth();

// Reports to a callable that may be empty (then nothing is computed). Used by one thread; the shares it hands out
// are used while it lives.
class ProgressReporter {
 public:
  // Whether a value equal to the last one reported goes out again.
  enum class Repeats { kReported, kSkipped };

  explicit ProgressReporter(std::function<void(int)> target, ProgressScale scale = WideScale,
                            Repeats repeats = Repeats::kReported);
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // A fixed point of the operation.
  void Report(int percent);
  // Step `done` of `total` of the part that fills [from, to]. With repeats skipped, `from` counts as reported: the
  // previous part ended there.
  void Step(int from, int to, uint64_t done, uint64_t total);
  // The operation succeeded.
  void Done();
  // The callable for sub-operation `k` of `count`, each reporting 0 to 100: (k × 100 + p) / count in 64 bits; empty
  // when this reporter has no target.
  std::function<void(int)> Share(int64_t k, int64_t count);

 private:
  // Sends `percent` when it lies above `reported` (or on it, with repeats reported).
  void Send(int percent, int reported);

  std::function<void(int)> target;
  ProgressScale scale;
  Repeats repeats;
  int last = -1;  // nothing reported yet
};
