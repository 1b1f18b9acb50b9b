// The module's microcontroller: its register memory with the registers that act, the extended register space and
// the IMU.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <winsim/ModuleDescription.h>

#include "i2c/MemoryDevice.h"

namespace winsim {

// 2-byte big-endian registers as MemoryDevice, except:
// - 0x3100/0x3102/0x3104 width, height, format (second byte 0x50 UYVY, 0x01 MJPG, 0x00 other) of the running stream;
//   the stored bytes without one;
// - 0x312A (4 bytes) current exposure = the exposure set at 0x3118; 0x312E current gain = the gain at 0x3124;
// - 0x3176 work mode: first byte 1 while the camera streams, else the stored byte;
// - 0x3184 resets: a written first byte with bit 0 restarts the timestamp, bit 1 the frame counter; both bits clear;
// - 0x3186 timestamp (8 bytes: signed seconds, unsigned fraction of 2^-32 s) since the last reset, latched by a read
//   of its first byte; 0x318E frame counter (first byte): frames streamed since the stream or the reset began;
// - 0x5000 IMU mode: a write of 00 01 or 00 08 starts the IMU, whose first byte reads 8 once its enable time (1.5 s
//   of device time) has passed and after the reads the description gives from then on; 00 00 stops it (first byte 0);
// - 0x501E IMU sensor time (4 bytes, ticks of 25 us since power-up), latched by a read of its first byte.
// - 0x3006 sensor identification: a write of 00 01 starts it; its status then reads 00 01 for the reads the
//   description gives, then 00 00 (also before any request);
// - silent (by its description): no transaction is acknowledged.
// A transaction whose register address begins F0 00 carries a 4-byte address: F0 00 rh rl selects register rhrl of
// the extended space, plain memory. On a flash module (SimKoraModule) 0x3000 (4 bytes), 0x3020 (2 bytes: 0, the type),
// the header window 0x4000..0x47FF and the intrinsics 0x4800..0x4827 answer from flash; a write of 0x4100 (the OSP
// profile flag) goes into flash. Thread-safe as its base; the stream's state has its own lock, taken inside.
class Microcontroller final : public MemoryDevice {
 public:
  static constexpr uint32_t kExtendedBase = 0xF0000000;  // 4-byte addresses of the extended space

  struct Stream {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourCC = 0;  // the subtype's FourCC
    std::chrono::steady_clock::time_point start;
    std::chrono::nanoseconds interval{};
  };

  // Throws std::invalid_argument as MemoryDevice, and for a register width other than 2.
  explicit Microcontroller(const SimI2cDevice& description);

  I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

  // The camera's stream began (with its geometry and frame interval) or ended (none).
  void SetStream(std::optional<Stream> stream);
  // The extended space's plain memory (a test's view).
  MemoryDevice& Extended() { return *extended_; }

 private:
  using Clock = std::chrono::steady_clock;

  void HookGeometry();
  void HookLive();
  void HookResets();
  void HookImu();
  void HookSensorId();
  void HookFlash(const SimKoraModule& kora);
  std::optional<Stream> CurrentStream() const;

  const std::optional<uint32_t> imuReadyAfterReads_;
  const std::optional<uint32_t> sensorIdDoneAfterReads_;
  const bool silent_;
  const std::unique_ptr<MemoryDevice> extended_;
  const Clock::time_point powerUp_ = Clock::now();

  // Under the device's lock (hooks).
  Clock::time_point timestampStart_ = powerUp_;
  Clock::time_point frameCountStart_{};  // none yet: frames count from the stream's start
  std::array<uint8_t, 8> timestampLatch_{};
  std::array<uint8_t, 8> sensorTimeLatch_{};
  bool imuStarted_ = false;
  Clock::time_point imuEnabledAt_{};
  uint32_t imuModeReads_ = 0;
  bool sensorIdBusy_ = false;  // a request is running
  uint32_t sensorIdReads_ = 0;
  uint8_t sensorIdStatus_ = 0;  // the status byte latched by the read of the register's first byte

  mutable std::mutex streamMutex_;
  std::optional<Stream> stream_;
};

}  // namespace winsim
