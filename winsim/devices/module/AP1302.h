// The AP1302 image signal processor of a module: its register file with the registers that act, its sensor transfer
// engine and the image sensors on its own bus.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <winsim/ModuleDescription.h>

#include "i2c/I2cBus.h"
#include "i2c/MemoryDevice.h"
#include "module/ImageSensor.h"
#include "module/Microcontroller.h"

namespace winsim {

// 2-byte big-endian registers as MemoryDevice (a register's value acts when its low byte arrives), except:
// - 0x0000 chip identifier (read only); after a start request (00 14 written to 0xF05A) it reads 00 00 for the
//   description's number of reads (or for ever) before it answers again;
// - 0x6002 boot-data stage: at power-up, and when its reset line is released, the processor loads its boot data from
//   the EEPROM at 0x54 of the module's bus: the stage reads 0xFFFF when the EEPROM's byte 0 is a header's version (2
//   or 3), else 0x0000 (the host brings it up by hand); the description may hold it in another stage. Held in reset
//   it acknowledges nothing;
// - the bring-up by hand: after a start request, the eleven configuration writes in their order (0xF038 00 20 00 00,
//   0xE008 00 00 07 8F, 0xF038 00 2B 00 00, 0xE020 04 40 02 01, 0xF038 00 2A 00 00, 0xE000 00 00 04 90, 0xE004
//   00 00 06 9A, 0xE000 00 00 04 9A, 0xF038 00 29 00 00, 0xE014 00 1E 00 EF, 0xE028 00 1E 00 EF; other writes to
//   these registers start the count again) bring it up: the error register 0x0006 then reads 0x0001 and 0x6002
//   0x0002 for their numbers of reads, then both 0x0000 (a held stage that sticks stays), and its sensor window works;
// - the sensor window, 32-bit registers: 0xE000 GO, 0xE004 control, 0xE008 sensor (its low byte, the 8-bit form),
//   0xE00C sensor register, 0xE010 value. Once the processor is up, a write to 0xE000 with bit 0 set runs the
//   transfer the control word names: 8 sends the register to the sensor and the control word then reads 0; 1 reads
//   two bytes from the sensor into 0xE010's low half (0 when no sensor answers) and the control word stays 1; the
//   description's faults set bit 7 of the control word. 0xE000 reads as written for the description's number of
//   reads (or for ever), then 0;
// - 0x0002 frame counter (high byte): frames streamed since the stream or the reset began;
// - 0x00E8/0x00EA current exposure = the exposure at 0x500C/0x500E; 0x0192 current gain = the gain at 0x5006;
// - 0x2000/0x2002/0x2012 width, height, format (low byte 0x50 UYVY, 0x01 MJPG, 0x00 other) of the running stream;
//   the stored words without one;
// - 0x601A work mode: bit 9 set while the sensor stands by; a written 0x0380 is the wake request, which clears it
//   (unless the description says the sensor never wakes); another written value stores it, bit 9 entering standby;
// - 0x60A0..0x60AC the sensor transfer engine: a value written to 0x60AC with low bits (0-2) set starts operation
//   `value & 7`: 2 copies sensor register 0x60A2 of the sensor whose address is the low byte of 0x60A0 into the
//   processor register named by 0x60A6 (0 when no sensor answers); 1 writes the value in 0x60A2 to sensor register
//   0x60A6 of the sensor whose address is the low byte of 0x60A4; others do nothing. 0x60AC then reads busy (its low
//   bits as written) for the description's number of reads, then idle (low bits clear). A busy value stored in it
//   by other means stays busy;
// - 0x6126 resets: bit 8 restarts the timestamp, bit 9 the frame counter; both bits clear themselves;
// - 0x6128 timestamp (8 bytes: signed seconds, unsigned fraction of 2^-32 s) since the last reset, latched by a read
//   of its first byte;
// - a write to a register from 0xE000 on keeps it busy for 20 ms of device time, acknowledging nothing.
// Thread-safe as its base: hooks run under the device's lock, which a transfer holds while it reaches a sensor (whose
// own lock comes second); the stream's state has its own lock, taken inside; a start reads the EEPROM before it takes
// the device's lock.
class AP1302 final : public MemoryDevice {
 public:
  using Stream = Microcontroller::Stream;

  // Throws std::invalid_argument as MemoryDevice, for a register width other than 2, and for two sensors at one
  // address.
  explicit AP1302(const SimI2cDevice& description);

  I2cResult Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) override;

  // Power-up: the processor loads its boot data from `moduleBus`, the module's bus it shares with the host.
  void PowerUp(I2cBus& moduleBus);
  // The module's reset line at `high`: held low, the processor acknowledges nothing; released, it starts again as at
  // power-up, its held stage cleared unless it sticks.
  void SetResetLine(bool high, I2cBus& moduleBus);
  // The camera's stream began (with its geometry and frame interval) or ended (none).
  void SetStream(std::optional<Stream> stream);
  // The sensor at `sid` (the 8-bit address form) on the processor's bus; none when nothing sits there.
  std::shared_ptr<ImageSensor> Sensor(uint8_t sid) const;

 protected:
  // What a 16-bit register does instead of plain storage; both run with the device's lock held.
  struct WordHook {
    std::function<uint16_t(uint16_t reg)> read;               // what a read answers; none: the stored word
    std::function<bool(uint16_t reg, uint16_t value)> write;  // the written word, once its low byte arrives;
                                                              // false refuses it; none: stores it
    bool readOnly = false;                                    // refuses every written byte instead
  };
  // Installs `hook` at the register `reg` (even); for the constructor, before the device is shared.
  void HookWord(uint16_t reg, WordHook hook);
  uint16_t StoredWord(uint16_t reg) const;
  void StoreWord(uint16_t reg, uint16_t value);

  // One 16-bit register of the sensor at `sid` on the processor's bus; false when the sensor does not answer.
  bool SensorRead(uint8_t sid, uint16_t reg, uint16_t& value);
  bool SensorWrite(uint8_t sid, uint16_t reg, uint16_t value);

 private:
  using Clock = std::chrono::steady_clock;

  void HookLive();
  void HookGeometry();
  void HookWorkMode();
  void HookTransferEngine();
  void HookResets();
  void HookTimestamp();
  uint16_t TransferStatus();
  void StartTransfer(uint16_t command);
  std::optional<Stream> CurrentStream() const;

  // The boot-data stage and the bring-up by hand (AP1302BringUp.cpp).
  void Boot(std::optional<uint16_t> heldStage, I2cBus& moduleBus);
  void HookStart();
  void HookStatus();
  void HookBringUp();
  void BringUpWrite(uint16_t reg, uint32_t value);
  bool Up() const;
  uint32_t StoredLong(uint16_t reg) const;
  void StoreLong(uint16_t reg, uint32_t value);
  uint16_t WindowGoStatus();
  void RunWindowTransfer();

  const SimAP1302 settings_;
  I2cBus sensorBus_;
  const Clock::time_point powerUp_ = Clock::now();

  // Under the device's lock (hooks).
  std::optional<std::pair<uint16_t, uint8_t>> readLatch_;   // a word's low byte, read with its high byte
  std::optional<std::pair<uint16_t, uint8_t>> writeLatch_;  // a word's high byte, waiting for its low byte
  bool standby_ = false;
  std::optional<uint32_t> busyReadsLeft_;  // none: the engine's busy bits stay
  Clock::time_point timestampStart_ = powerUp_;
  Clock::time_point frameCountStart_{};
  std::array<uint8_t, 8> timestampLatch_{};
  bool stageStuck_ = false;
  bool starting_ = false;                   // a start request came since the last boot
  std::optional<uint32_t> startReadsLeft_;  // none: the chip id never answers
  std::size_t bringUpWrites_ = 0;           // of the bring-up, in order
  uint32_t errorReadsLeft_ = 0;
  uint32_t stageReadsLeft_ = 0;
  std::optional<uint32_t> windowBusyLeft_;  // none: GO stays set

  std::atomic<bool> inReset_ = false;
  std::atomic<Clock::rep> busyUntil_ = 0;  // after a write to the advanced registers

  mutable std::mutex streamMutex_;
  std::optional<Stream> stream_;
};

}  // namespace winsim
