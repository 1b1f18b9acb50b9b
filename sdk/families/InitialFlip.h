// The module's flip as its camera found it when opened: the Flip default of the ISP layer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

// Thread-safe; the lock is never held across a read of the module. A read that gave up waiting for the module bus, or
// was refused it, says nothing of the flip: the flip is then pending until a read succeeds.
class InitialFlip {
 public:
  // A read of the module's flip: 0 or more with `value` set, else negative.
  using Reader = std::function<int(int& value)>;

  // A new open: a flip an earlier open left pending is forgotten, and so is a read begun before.
  void Restart();
  // Reads the flip with `read`: a read that gave up or was refused leaves it pending, any other failure as it was.
  void Read(const Reader& read);
  // Before a Flip use: Read while the flip is pending; whether it is known then.
  bool Settle(const Reader& read);
  // The Flip default; false, with `flip` untouched, while the flip is pending.
  bool Default(int& flip);

 private:
  bool Pending();
  // Read; when `settling`, what it finds is kept only while the flip is still pending.
  void ReadFor(const Reader& read, bool settling);

  std::mutex mutex;
  int value = 0;
  bool pending = false;
  uint64_t opening = 0;  // counts the opens
};
