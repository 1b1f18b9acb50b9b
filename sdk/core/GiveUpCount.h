// This thread's count of requests that gave up: what a step compares to tell a give-up from the device's answer.
#pragma once

#include <cstdint>

// Thread-confined: each thread counts its own.
class GiveUpCount {
 public:
  static uint64_t Now();
  static void Add();

  // Puts the count back as it was when it ends: around an application callback run on this thread, so that what the
  // callback's own calls gave up on is not taken for a give-up of the step that called it back.
  class Kept {
   public:
    Kept();
    ~Kept();
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

   private:
    uint64_t count;
  };
};
