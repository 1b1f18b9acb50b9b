// Two handles of one module camera: the second handle, one of its tunnel reads held at the module (the module bus
// stays taken until the test opens the gate), and a long operation held inside its progress callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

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

// One read through `handle` of register `reg` of the chip at `address` (by default the module's microcontroller),
// held at the device of camera `id` until the gate opens; started and held when this returns. The module bus stays
// taken meanwhile.
class HeldModuleBus {
 public:
  HeldModuleBus(const std::string& id, std::shared_ptr<ZkCamera> handle, uint8_t address = testsupport::kMcuAddress,
                uint32_t reg = 0x3100) {
    testsupport::PlanI2cFaults(id)->Add(
        {winsim::I2cRequest::ToRegister(address, reg, 2), winsim::FaultSchedule::Once(), winsim::Fault::Hang(gate)});
    read = std::async(std::launch::async, [handle, address, reg] {
      uint8_t bytes[2] = {};
      return ZkGenericI2CRead(handle, address, 2, reg, sizeof bytes, bytes);
    });
    EXPECT_TRUE(gate->WaitArrivals(1, std::chrono::seconds(30))) << "the read did not reach the module";
  }
  ~HeldModuleBus() { Release(); }

  // Lets the read through without waiting for it.
  void Open() { gate->Open(); }
  // Lets the read through; its result.
  int Release() {
    Open();
    if (read.valid()) result = read.get();
    return result;
  }

 private:
  std::shared_ptr<winsim::RequestGate> gate = std::make_shared<winsim::RequestGate>();
  std::future<int> read;
  int result = -1;
};

// A long operation run on a thread of its own and held inside its first progress callback until Release, so that it
// holds its turn on the device, and sends nothing, for as long as the test needs.
class HeldInProgress {
 public:
  using Operation = std::function<int(std::function<void(int)>)>;

  explicit HeldInProgress(Operation operation) {
    std::future<bool> reached = inside.get_future();
    run = std::async(std::launch::async, [this, operation = std::move(operation)] {
      bool first = true;
      const int result = operation([this, &first](int) {
        if (!std::exchange(first, false)) return;
        inside.set_value(true);
        opened.wait();
      });
      if (first) inside.set_value(false);  // it ended without progress
      return result;
    });
    held = reached.get();
  }
  ~HeldInProgress() { Release(); }

  // Lets the operation go on; its result.
  int Release() {
    if (run.valid()) {
      gate.set_value();
      result = run.get();
    }
    return result;
  }

  bool held = false;  // the operation reached its first progress

 private:
  std::promise<bool> inside;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::future<int> run;
  int result = -1;
};
