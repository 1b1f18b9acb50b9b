// The USB transport of the FX20 programming device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ZkFX20Internal {

// Whole percentages 0 to 100, called only when set.
using Progress = std::function<void(int)>;

// One device, used by one thread at a time.
class FX20UsbDevice {
 public:
  virtual ~FX20UsbDevice() = default;
  virtual bool open(uint16_t vid, uint16_t pid) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Erases the FPGA's sectors and writes the bitstream block by block; 0 or -1.
  virtual int programFPGA(const uint8_t* data, uint32_t size, Progress progress) = 0;
  // Writes the firmware to its load address block by block, then starts it; 0 or -1.
  virtual int programFX20(const uint8_t* data, uint32_t size, Progress progress) = 0;
  virtual std::string lastError() const = 0;
};

}  // namespace ZkFX20Internal
