// The link's state: amplitudes set by the two chips, judged against the limits a test or the world chose.
#include "GmslLink.h"

namespace winsim {

void GmslLink::SetLimits(GmslLinkLimits limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

GmslLinkLimits GmslLink::Limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void GmslLink::SetAmplitude(GmslDirection direction, std::optional<int> millivolts) {
  std::lock_guard lock(mutex_);
  ChannelOf(direction).amplitudeMv = millivolts;
}

std::optional<int> GmslLink::Amplitude(GmslDirection direction) const {
  std::lock_guard lock(mutex_);
  return ChannelOf(direction).amplitudeMv;
}

bool GmslLink::Locked() const {
  std::lock_guard lock(mutex_);
  // Both directions must reach their lock limits. An amplitude of none always reaches, and a limit
  // of 0 is reached by any amplitude of 0 mV or more. For example, forward at 409 mV against a 300
  // mV lock limit passes.
  return limits_.connected && Reaches(GmslDirection::kForward, limits_.forward.lockMv) &&
         Reaches(GmslDirection::kReverse, limits_.reverse.lockMv);
}

uint8_t GmslLink::TakeErrors(GmslDirection direction) {
  std::lock_guard lock(mutex_);
  Channel& channel = ChannelOf(direction);
  if (!channel.scripted.empty()) {
    const uint8_t count = channel.scripted.front();
    channel.scripted.pop_front();
    return count;
  }
  // Scripted counts come first. Only once the queue is empty does the answer follow the amplitude,
  // and then it is 1 rather than a real count.
  return limits_.connected && Reaches(direction, LimitsOf(direction).errorFreeMv) ? 0 : 1;
}

void GmslLink::ScriptErrors(GmslDirection direction, std::vector<uint8_t> counts) {
  std::lock_guard lock(mutex_);
  // Replaces whatever counts were still queued instead of appending to them.
  ChannelOf(direction).scripted.assign(counts.begin(), counts.end());
}

bool GmslLink::Reaches(GmslDirection direction, int limitMv) const {
  const std::optional<int>& amplitude = ChannelOf(direction).amplitudeMv;
  return !amplitude || *amplitude >= limitMv;
}

}  // namespace winsim
