// The records of a time-limited call: what a work produces, the handle's gate a worker holds, the queued item.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <flutter/encodable_value.h>

namespace zelkorsdk {

// Both limits of a time-limited call: the caller's wait for the answer and the worker's wait for the gate.
inline constexpr std::chrono::milliseconds kRiskyCallTimeout{2000};

// What a work produces; only the worker sets `gateRefused`.
template <class T>
struct RiskyCallOutcome {
  bool success = false;
  bool gateRefused = false;
  std::optional<T> value;
  std::string errorMessage;
  flutter::EncodableValue errorDetails;
};

// Copies of one handle's execution mutex and suppressed flag.
struct RiskyCallExecutionGate {
  std::shared_ptr<std::timed_mutex> executionMutex;
  std::shared_ptr<std::atomic<bool>> suppressed;
};

// One queued call; owned by the thread-pool callback once the pool accepts it.
struct QueuedNativeWorkItem {
  std::function<void()> task;
};

// An outcome with the value to reply.
template <class T>
RiskyCallOutcome<T> RiskySuccess(T value) {
  RiskyCallOutcome<T> outcome;
  outcome.success = true;
  outcome.value = std::move(value);
  return outcome;
}

// An outcome of an SDK failure: its text and the SDK's result.
template <class T>
RiskyCallOutcome<T> RiskyFailure(const std::string& message, int sdkResult) {
  RiskyCallOutcome<T> outcome;
  outcome.errorMessage = message;
  outcome.errorDetails = flutter::EncodableValue(sdkResult);
  return outcome;
}

// The value on an SDK result of 0, else the failure.
template <class T>
RiskyCallOutcome<T> RiskyOutcome(int sdkResult, const std::string& failureText, T value) {
  return sdkResult == 0 ? RiskySuccess(std::move(value)) : RiskyFailure<T>(failureText, sdkResult);
}

}  // namespace zelkorsdk
