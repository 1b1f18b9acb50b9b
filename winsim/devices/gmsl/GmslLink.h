// The serial link between a GMSL deserializer port and a serializer: what each end transmits and what gets across.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace winsim {

// The forward channel runs from the serializer to the deserializer, the reverse channel back.
enum class GmslDirection { kForward, kReverse };

// The smallest transmit amplitudes at which one direction still works (0: it works at any amplitude).
struct GmslDirectionLimits {
  int lockMv = 0;       // below it the deserializer loses lock
  int errorFreeMv = 0;  // below it the receiver counts errors
  bool operator==(const GmslDirectionLimits&) const = default;
};

struct GmslLinkLimits {
  GmslDirectionLimits forward;
  GmslDirectionLimits reverse;
  bool connected = true;  // false: no cable, so never locked
  bool operator==(const GmslLinkLimits&) const = default;
};

// Thread-safe: its own lock, taken inside the chips' register hooks and never held while calling out.
class GmslLink {
 public:
  explicit GmslLink(GmslLinkLimits limits = {}) : limits_(limits) {}

  void SetLimits(GmslLinkLimits limits);
  GmslLinkLimits Limits() const;

  // The transmitter's amplitude in whole millivolts; none while the transmitter tunes itself, which always works.
  void SetAmplitude(GmslDirection direction, std::optional<int> millivolts);
  std::optional<int> Amplitude(GmslDirection direction) const;

  // Whether the deserializer holds lock at the current amplitudes.
  bool Locked() const;
  // The errors the receiver of `direction` counted since the last call: a scripted count while any is queued, else
  // one while the amplitude is below the error-free limit (or the link is down), else none.
  uint8_t TakeErrors(GmslDirection direction);
  // The next calls of TakeErrors for `direction` answer these counts, in order (errors already on the link).
  void ScriptErrors(GmslDirection direction, std::vector<uint8_t> counts);

 private:
  struct Channel {
    std::optional<int> amplitudeMv;
    std::deque<uint8_t> scripted;
  };

  Channel& ChannelOf(GmslDirection direction) { return direction == GmslDirection::kForward ? forward_ : reverse_; }
  const Channel& ChannelOf(GmslDirection direction) const {
    return direction == GmslDirection::kForward ? forward_ : reverse_;
  }
  const GmslDirectionLimits& LimitsOf(GmslDirection direction) const {
    return direction == GmslDirection::kForward ? limits_.forward : limits_.reverse;
  }
  // Whether `direction`'s amplitude reaches `limitMv` (lock held).
  bool Reaches(GmslDirection direction, int limitMv) const;

  mutable std::mutex mutex_;
  GmslLinkLimits limits_;
  Channel forward_;
  Channel reverse_;
};

}  // namespace winsim
