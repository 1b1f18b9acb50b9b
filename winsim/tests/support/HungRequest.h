// Runs a request that hangs on a gate and checks what proceeds meanwhile, without hanging the test if it does not.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <winsim/RequestGate.h>

// Starts `hung`, waits until it is parked in `gate`, runs `meanwhile` on another thread (it must finish while the
// hung request waits), then opens the gate and waits for `hung` to finish.
inline void WhileHung(winsim::RequestGate& gate, const std::function<void()>& hung,
                      const std::function<void()>& meanwhile) {
  constexpr auto kLimit = std::chrono::seconds(10);  // guards against a hang only
  auto hungDone = std::async(std::launch::async, hung);
  ASSERT_TRUE(gate.WaitArrivals(1, kLimit)) << "the request never reached its gate";
  auto other = std::async(std::launch::async, meanwhile);
  const bool proceeded = other.wait_for(kLimit) == std::future_status::ready;
  EXPECT_TRUE(proceeded) << "a request waited for the hung one";
  EXPECT_NE(std::future_status::ready, hungDone.wait_for(std::chrono::milliseconds(0)))
      << "the hung request did not wait for its gate";
  gate.Open();
  hungDone.get();
  other.get();
}
