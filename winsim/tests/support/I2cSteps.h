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
struct I2cStep {
  uint8_t address;
  std::vector<uint8_t> write;
  std::size_t readLength;
  winsim::I2cResult result;
  std::vector<uint8_t> answer;
  std::chrono::duration<double, std::milli> busy{};
};

inline std::string Text(const winsim::I2cResult& result) {
  return "status " + std::to_string(static_cast<int>(result.status)) + ", written " + std::to_string(result.written) +
         ", read " + std::to_string(result.read);
}

inline void RunSteps(winsim::I2cBus& bus, const std::vector<I2cStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const I2cStep& step = steps[i];
    std::vector<uint8_t> read(step.readLength, 0xEE);
    const winsim::I2cResult result = bus.WriteRead(step.address, step.write, read);
    EXPECT_EQ(Text(result), Text(step.result)) << "step " << i;
    EXPECT_EQ(read, step.answer) << "step " << i;
    std::this_thread::sleep_for(winsim::DeviceTime(step.busy));
  }
}
