// A call that must answer, run on a thread of its own: its answer, or the end of the test program when none comes
// within the bound, since a thread that waits for a lock its own caller holds never wakes again.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

inline constexpr std::chrono::seconds kAnswerBound{60};  // only guards against a hang

template <class Call>
auto Bounded(Call call) -> decltype(call()) {
  auto answer = std::async(std::launch::async, std::move(call));
  if (answer.wait_for(kAnswerBound) != std::future_status::ready) {
    std::fprintf(stderr, "a call did not answer: it waits for what its own line holds\n");
    std::_Exit(1);
  }
  return answer.get();
}
