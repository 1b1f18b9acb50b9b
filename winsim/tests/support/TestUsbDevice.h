// A small USB device for the tests of the fault wrappers: vendor requests and bulk endpoints over one store.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "usb/UsbDevice.h"

// Vendor IN request 1 answers the bytes 1..8; vendor OUT request 2 stores its data stage, which vendor IN request 3
// and bulk IN endpoint 0x81 answer; bulk OUT endpoint 0x01 stores too. Anything else stalls. Thread-safe.
class TestUsbDevice final : public winsim::UsbDevice {
 public:
  static constexpr uint8_t kVendorIn = 0xC0;
  static constexpr uint8_t kVendorOut = 0x40;
  static constexpr uint8_t kCounting = 1;
  static constexpr uint8_t kStore = 2;
  static constexpr uint8_t kStored = 3;

  std::array<uint8_t, 18> DeviceDescriptor() const override {
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 0, 0, 0, 1};
  }

  winsim::UsbTransfer ControlTransfer(const winsim::SetupPacket& setup, std::span<uint8_t> data) override {
    std::lock_guard lock(mutex_);
    if (setup.requestType == kVendorIn && setup.request == kCounting) {
      for (std::size_t i = 0; i < data.size() && i < 8; ++i) data[i] = static_cast<uint8_t>(i + 1);
      return {winsim::UsbStatus::kOk, static_cast<uint32_t>(std::min<std::size_t>(data.size(), 8))};
    }
    if (setup.requestType == kVendorOut && setup.request == kStore) return Store(data);
    if (setup.requestType == kVendorIn && setup.request == kStored) return Answer(data);
    return {winsim::UsbStatus::kStall, 0};
  }

  winsim::UsbTransfer BulkTransfer(uint8_t endpoint, std::span<uint8_t> data) override {
    std::lock_guard lock(mutex_);
    if (endpoint == 0x01) return Store(data);
    if (endpoint == 0x81) return Answer(data);
    return {winsim::UsbStatus::kStall, 0};
  }

  std::vector<uint8_t> Stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }

 private:
  winsim::UsbTransfer Store(std::span<const uint8_t> data) {
    stored_.assign(data.begin(), data.end());
    return {winsim::UsbStatus::kOk, static_cast<uint32_t>(data.size())};
  }
  winsim::UsbTransfer Answer(std::span<uint8_t> data) const {
    const std::size_t length = std::min(data.size(), stored_.size());
    std::copy_n(stored_.begin(), length, data.begin());
    return {winsim::UsbStatus::kOk, static_cast<uint32_t>(length)};
  }

  mutable std::mutex mutex_;
  std::vector<uint8_t> stored_;
};
