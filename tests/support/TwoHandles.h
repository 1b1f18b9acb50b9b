// Two handles of one module camera: the second handle, one of its tunnel reads held at the module (the module bus
// stays taken until the test opens the gate), and two calls run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/RequestGate.h>
#include <zelkorsdk.h>

// A second handle of the camera `first` was opened on, opened too.
inline std::shared_ptr<ZkCamera> SecondHandle(const std::shared_ptr<ZkCamera>& first) {
  std::string path;
  ZkGetDevicePath(first, path);
  std::shared_ptr<ZkCamera> second = ZkInitialCameraDevice(0);
  EXPECT_EQ(ZkOpen(second), 0);
  std::string secondPath;
  ZkGetDevicePath(second, secondPath);
  EXPECT_EQ(secondPath, path);
  return second;
}

// One read of register 0x3100 of the module's microcontroller through `handle`, held at the device of camera `id`
// until `gate` opens; started and held when this returns. Its future gives the export's result.
class HeldModuleBus {
 public:
  HeldModuleBus(const std::string& id, std::shared_ptr<ZkCamera> handle) {
    testsupport::PlanI2cFaults(id)->Add({winsim::I2cRequest::ToRegister(testsupport::kMcuAddress, kRegister, 2),
                                         winsim::FaultSchedule::Once(), winsim::Fault::Hang(gate)});
    read = std::async(std::launch::async, [handle] {
      uint8_t bytes[2] = {};
      return ZkGenericI2CRead(handle, testsupport::kMcuAddress, 2, kRegister, sizeof bytes, bytes);
    });
    EXPECT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(30))) << "the read did not reach the module";
  }
  ~HeldModuleBus() { Release(); }

  // Lets the read through; its result.
  int Release() {
    gate->Open();
    if (read.valid()) result = read.get();
    return result;
  }

 private:
  static constexpr uint32_t kRegister = 0x3100;
  std::shared_ptr<winsim::RequestGate> gate = std::make_shared<winsim::RequestGate>();
  std::future<int> read;
  int result = -1;
};

// Two calls run at once, each on a thread of its own: their results, and which of them ran last. Each call hands the
// progress callable it is given to its operation; the operations take turns, so the one whose first progress came
// last is the one that ran last (their returns, noted after the turn is passed on, may come in either order).
struct RunTogether {
  using Call = std::function<int(std::function<void(int)> progress)>;

  explicit RunTogether(const Call& first, const Call& second) {
    std::atomic<int> progressed = 0;
    int progressedAs[2] = {};
    std::future<int> runs[2];
    const Call* calls[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
      runs[i] = std::async(std::launch::async, [&, i] {
        return (*calls[i])([&, i](int) {
          if (progressedAs[i] == 0) progressedAs[i] = ++progressed;
        });
      });
    }
    for (int i = 0; i < 2; ++i) results[i] = runs[i].get();
    last = progressedAs[0] > progressedAs[1] ? 0 : 1;
  }

  int results[2] = {};
  int last = 0;
};
