// Transactions on an I2C bus with the bytes and results they must give: the rows of the I2C golden tests.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <winsim/Clock.h>

#include "i2c/I2cBus.h"

// One transaction: bytes written, then `readLength` bytes read after a repeated start (a read alone when nothing
// is written). The read buffer starts as 0xEE so bytes the device never drove show. `busy`: the device time the
// transaction keeps the device busy, waited before the next step.
//
// `whileBusy`: the refusal of a device still busy; it is ready once the `busy` of the run's refusals so far has
// passed since the run's first step began. The next step makes the same transaction. A host slowed past that point (a
// loaded machine) finds the device ready: that refusal is not checked, and the transaction must give the next
// step's answer.
struct I2cStep {
  uint8_t address;
  std::vector<uint8_t> write;
  std::size_t readLength;
  winsim::I2cResult result;
  std::vector<uint8_t> answer;
  std::chrono::duration<double, std::milli> busy{};
  bool whileBusy = false;
};

inline std::string Text(const winsim::I2cResult& result) {
  return "status " + std::to_string(static_cast<int>(result.status)) + ", written " + std::to_string(result.written) +
         ", read " + std::to_string(result.read);
}

inline void CheckStep(const I2cStep& step, std::size_t index, const winsim::I2cResult& result,
                      const std::vector<uint8_t>& read) {
  EXPECT_EQ(Text(result), Text(step.result)) << "step " << index;
  EXPECT_EQ(read, step.answer) << "step " << index;
  std::this_thread::sleep_for(winsim::DeviceTime(step.busy));
}

inline void RunSteps(winsim::I2cBus& bus, const std::vector<I2cStep>& steps) {
  std::chrono::steady_clock::time_point begun;
  std::chrono::steady_clock::duration readyAfter{};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const I2cStep& step = steps[i];
    std::vector<uint8_t> read(step.readLength, 0xEE);
    // Taken before the first step: a device kept busy from inside it is ready no sooner than its busy time after.
    if (i == 0) begun = std::chrono::steady_clock::now();
    const winsim::I2cResult result = bus.WriteRead(step.address, step.write, read);
    const auto now = std::chrono::steady_clock::now();
    if (step.whileBusy) {
      readyAfter += winsim::DeviceTime(step.busy);
      const bool late = now - begun >= readyAfter && Text(result) != Text(step.result);
      if (late && i + 1 < steps.size()) {
        const I2cStep& next = steps[++i];
        EXPECT_TRUE(next.write == step.write && next.readLength == step.readLength) << "step " << i;
        CheckStep(next, i, result, read);
        continue;
      }
    }
    CheckStep(step, i, result, read);
  }
}
