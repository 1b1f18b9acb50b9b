// The unplugging a fault wrapper does: once, through the action its owner gave.
#pragma once

#include <atomic>
#include <functional>

namespace winsim {

// Thread-safe: the first Unplug runs the action (outside any lock of the wrapper); later ones do nothing.
class UnplugSwitch {
 public:
  // `action` detaches the device from wherever its owner put it (the world, a bus); none: nothing to detach.
  explicit UnplugSwitch(std::function<void()> action) : action_(std::move(action)) {}

  bool Unplugged() const { return unplugged_.load(); }
  void Unplug() {
    if (!unplugged_.exchange(true) && action_) action_();
  }

 private:
  const std::function<void()> action_;
  std::atomic<bool> unplugged_{false};
};

}  // namespace winsim
