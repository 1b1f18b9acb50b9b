// The module's microcontroller: register memory with acting registers, the extended space and the IMU.
#include "Microcontroller.h"

#include <algorithm>
#include <vector>

#include <winsim/Clock.h>
#include <winsim/ModuleFlash.h>

#include "ModuleRegisters.h"

namespace winsim {

namespace {

constexpr uint32_t kWidth = 0x3100;
constexpr uint32_t kExposure = 0x3118;
constexpr uint32_t kGain = 0x3124;
constexpr uint32_t kCurrentExposure = 0x312A;
constexpr uint32_t kCurrentGain = 0x312E;
constexpr uint32_t kWorkMode = 0x3176;
constexpr uint32_t kResets = 0x3184;
constexpr uint32_t kTimestamp = 0x3186;
constexpr uint32_t kFrameCount = 0x318E;
constexpr uint32_t kImuMode = 0x5000;
constexpr uint32_t kImuSensorTime = 0x501E;
constexpr uint32_t kSensorIdStatus = 0x3006;

// Bits of the first byte written to the reset register.
constexpr uint8_t kResetTimestamp = 0x01;
constexpr uint8_t kResetFrameCount = 0x02;
// The second byte's values that start the IMU; any other written value stops it.
constexpr uint8_t kImuModeOne = 0x01;
constexpr uint8_t kImuModeTwo = 0x08;
constexpr uint8_t kImuReady = 8;
constexpr uint8_t kSensorIdRequest = 0x01;
// One tick of sensor time: one second after power-up reads 40000 ticks.
constexpr std::chrono::microseconds kImuTick{25};
// The IMU's enable time (device time): the microcontroller loads and starts its processing unit.
constexpr std::chrono::duration<double, std::milli> kImuEnableTime{1500};
constexpr uint32_t kFirmwareVersion = 0x3000;
constexpr uint32_t kMcuType = 0x3020;
// Flash windows: 0x800 bytes of boot data from 0x4000, and 40 intrinsics bytes from 0x4800.
constexpr uint32_t kHeaderWindow = 0x4000;
constexpr uint32_t kHeaderWindowSize = 0x800;
constexpr uint32_t kIntrinsics = 0x4800;
constexpr uint32_t kIntrinsicsSize = 40;
constexpr uint32_t kVersionInFlash = 0x100;
constexpr uint32_t kOspFlag = 0x4100;  // byte 0 of the OSP profile record, in the boot data

// Cells past the flash's end read 0xFF, as erased, so a window that runs past the end answers
// without Peek throwing.
uint8_t CellOf(const ModuleFlash& flash, uint32_t cell) { return cell < flash.Size() ? flash.Peek(cell, 1)[0] : 0xFF; }

// The application changes one flash byte as its firmware does: it reads the byte's sector, erases it and programs it
// back with the byte changed.
bool RewriteCell(ModuleFlash& flash, uint32_t cell, uint8_t value) {
  // The sector rounds down. With 1 KiB sectors, cell 0x4105 is byte 0x105 of the sector at 0x4000.
  // Any step that is not done makes the result false.
  if (cell >= flash.Size()) return false;
  const uint32_t sector = cell / ModuleFlash::kSectorSize * ModuleFlash::kSectorSize;
  std::vector<uint8_t> bytes(ModuleFlash::kSectorSize);
  if (flash.Read(sector, bytes) != ModuleFlash::Outcome::kDone) return false;
  bytes[cell - sector] = value;
  return flash.Erase(sector, sector) == ModuleFlash::Outcome::kDone &&
         flash.Program(sector, bytes) == ModuleFlash::Outcome::kDone;
}

// Only the address is set; every other field of the extended space's description keeps its
// default.
SimI2cDevice ExtendedSpace(uint8_t address) {
  SimI2cDevice space;
  space.address = address;
  return space;
}

}  // namespace

// The base is built from the description with two-byte registers enforced, and the hooks are laid
// over it. Flash hooks exist only on a flash module.
Microcontroller::Microcontroller(const SimI2cDevice& description)
    : MemoryDevice(WithTwoByteRegisters(description, "microcontroller")),
      imuReadyAfterReads_(description.microcontroller ? description.microcontroller->imuReadyAfterReads : 0),
      sensorIdDoneAfterReads_(description.microcontroller ? description.microcontroller->sensorIdDoneAfterReads : 0),
      silent_(description.microcontroller && description.microcontroller->silent),
      extended_(std::make_unique<MemoryDevice>(ExtendedSpace(description.address))) {
  HookGeometry();
  HookLive();
  HookResets();
  HookImu();
  HookSensorId();
  if (description.microcontroller && description.microcontroller->kora) HookFlash(*description.microcontroller->kora);
}

I2cResult Microcontroller::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  // Silence covers both address forms.
  if (silent_) return {I2cStatus::kAddressNack, 0, 0};
  // An extended transaction is F0 00 and then two bytes, which the extended space takes as its own
  // register address. For example, F0 00 12 34 56 writes 0x56 to register 0x1234 there. The two
  // stripped bytes are added back to written.
  const bool extended = write.size() >= 2 && write[0] == (kExtendedBase >> 24) && write[1] == 0x00;
  if (!extended) return MemoryDevice::Transfer(write, read);
  I2cResult result = extended_->Transfer(write.subspan(2), read);
  result.written += 2;
  return result;
}

void Microcontroller::SetStream(std::optional<Stream> stream) {
  std::lock_guard lock(streamMutex_);
  stream_ = stream;
}

std::optional<Microcontroller::Stream> Microcontroller::CurrentStream() const {
  std::lock_guard lock(streamMutex_);
  return stream_;
}

void Microcontroller::HookGeometry() {
  // Six byte registers hold three words: offset 3 gives word 1 (the height), low byte.
  for (uint32_t reg = kWidth; reg < kWidth + 6; ++reg) {
    SetHook(reg, {[this](uint32_t r) {
                    const std::optional<Stream> stream = CurrentStream();
                    if (!stream) return Stored(r);
                    const uint32_t words[] = {stream->width, stream->height, FormatCode(stream->fourCC)};
                    const uint32_t word = words[(r - kWidth) / 2];
                    return static_cast<uint8_t>((r - kWidth) % 2 == 0 ? word >> 8 : word);
                  },
                  nullptr});
  }
}

void Microcontroller::HookLive() {
  for (uint32_t i = 0; i < 4; ++i) {
    // The current values mirror the set values byte for byte: 0x312C reads 0x311A.
    SetHook(kCurrentExposure + i, {[this](uint32_t r) { return Stored(kExposure + (r - kCurrentExposure)); }, nullptr});
  }
  for (uint32_t i = 0; i < 2; ++i) {
    SetHook(kCurrentGain + i, {[this](uint32_t r) { return Stored(kGain + (r - kCurrentGain)); }, nullptr});
  }
  // Only the first byte is hooked; the second reads as stored.
  SetHook(kWorkMode, {[this](uint32_t r) { return CurrentStream() ? uint8_t{1} : Stored(r); }, nullptr});
  for (uint32_t i = 0; i < 8; ++i) {
    // Only a read of the first byte recomputes the latch, so an 8-byte read from 0x3186 is
    // consistent, while a read starting at 0x3187 returns the previous latch.
    SetHook(kTimestamp + i, {[this](uint32_t r) {
                               if (r == kTimestamp) timestampLatch_ = TimestampBytes(Clock::now() - timestampStart_);
                               return timestampLatch_[r - kTimestamp];
                             },
                             nullptr});
  }
  // Frames count from the later of the stream's start and the last reset, truncated to a byte: 300
  // frames read 44. A start still in the future reads 0.
  SetHook(kFrameCount, {[this](uint32_t r) {
                          const std::optional<Stream> stream = CurrentStream();
                          if (!stream || stream->interval.count() <= 0) return Stored(r);
                          const auto since = Clock::now() - std::max(stream->start, frameCountStart_);
                          return static_cast<uint8_t>(std::max<int64_t>(since / stream->interval, 0));
                        },
                        nullptr});
}

void Microcontroller::HookResets() {
  // Both reset bits act at the write and are cleared from the stored byte: writing 0x07 stores
  // 0x04.
  SetHook(kResets, {nullptr, [this](uint32_t r, uint8_t value) {
                      const auto now = Clock::now();
                      if ((value & kResetTimestamp) != 0) timestampStart_ = now;
                      if ((value & kResetFrameCount) != 0) frameCountStart_ = now;
                      Store(r, static_cast<uint8_t>(value & ~(kResetTimestamp | kResetFrameCount)));
                      return true;
                    }});
}

void Microcontroller::HookImu() {
  // Reads count only while the IMU is enabled and not yet ready. With a count of 3, the first
  // three reads after the enable time give 0 and the fourth gives 8; with a count of 0, the first
  // read gives 8.
  SetHook(kImuMode, {[this](uint32_t) {
                       const bool enabled = imuStarted_ && Clock::now() >= imuEnabledAt_;
                       const bool ready = enabled && imuReadyAfterReads_ && imuModeReads_ >= *imuReadyAfterReads_;
                       if (enabled && !ready) ++imuModeReads_;
                       return ready ? kImuReady : uint8_t{0};
                     },
                     nullptr});
  // Every write of the second byte, a stop included, restarts the enable time and the read count.
  SetHook(kImuMode + 1, {nullptr, [this](uint32_t r, uint8_t value) {
                           imuStarted_ = value == kImuModeOne || value == kImuModeTwo;
                           imuEnabledAt_ = Clock::now() + DeviceTime(kImuEnableTime);
                           imuModeReads_ = 0;
                           Store(r, value);
                           return true;
                         }});
  for (uint32_t i = 0; i < 4; ++i) {
    // The first byte's read latches the ticks since power-up, cast to 32 bits; the other three
    // bytes return that latch.
    SetHook(kImuSensorTime + i, {[this](uint32_t r) {
                                   if (r == kImuSensorTime) {
                                     const auto ticks = (Clock::now() - powerUp_) / kImuTick;
                                     PutBigEndian(sensorTimeLatch_, 0, static_cast<uint32_t>(ticks));
                                   }
                                   return sensorTimeLatch_[r - kImuSensorTime];
                                 },
                                 nullptr});
  }
}

void Microcontroller::HookSensorId() {
  // The first byte always reads 0, but its read advances the request. With a count of 2, a
  // request's first two reads latch 01, and the third ends it and latches 00. The second byte
  // returns only the latched status, so the first byte must be read first.
  SetHook(kSensorIdStatus, {[this](uint32_t) {
                              const bool busy = sensorIdBusy_ &&
                                                (!sensorIdDoneAfterReads_ || sensorIdReads_ < *sensorIdDoneAfterReads_);
                              if (busy) ++sensorIdReads_;
                              sensorIdBusy_ = busy;
                              sensorIdStatus_ = busy ? kSensorIdRequest : 0;
                              return uint8_t{0};
                            },
                            nullptr});
  SetHook(kSensorIdStatus + 1, {[this](uint32_t) { return sensorIdStatus_; },
                                [this](uint32_t r, uint8_t value) {
                                  // A request starts only when 01 is written while the stored
                                  // first byte is 0; the byte is stored either way.
                                  if (value == kSensorIdRequest && Stored(kSensorIdStatus) == 0) {
                                    sensorIdBusy_ = true;
                                    sensorIdReads_ = 0;
                                  }
                                  Store(r, value);
                                  return true;
                                }});
}

void Microcontroller::HookFlash(const SimKoraModule& kora) {
  const std::shared_ptr<ModuleFlash> flash = kora.flash;
  // Each byte of a window reads the flash cell at the same offset from at, so the flash's current
  // contents answer on every read.
  const auto window = [this, flash](uint32_t reg, uint32_t size, uint32_t at) {
    for (uint32_t i = 0; i < size; ++i) {
      SetHook(reg + i, {[flash, at, reg](uint32_t r) { return CellOf(*flash, at + (r - reg)); }, nullptr});
    }
  };
  window(kFirmwareVersion, 4, kVersionInFlash);
  window(kHeaderWindow, kHeaderWindowSize, kora.bootdataAddress);
  // The intrinsics sit 0x800 below the flash's end: 0x1F800 for type 0's 128 KiB, and 0x3F800 for
  // type 1's 256 KiB.
  window(kIntrinsics, kIntrinsicsSize, kora.mcuType == 0 ? 0x1F800 : 0x3F800);
  // The flag keeps its offset within the header window: 0x4100 - 0x4000 = 0x100 past the boot
  // data, so boot data at 0x1C000 give cell 0x1C100. The write's result is the outcome of the
  // rewrite.
  const uint32_t flagCell = kora.bootdataAddress + (kOspFlag - kHeaderWindow);
  SetHook(kOspFlag, {[flash, flagCell](uint32_t) { return CellOf(*flash, flagCell); },
                     [flash, flagCell](uint32_t, uint8_t value) { return RewriteCell(*flash, flagCell, value); }});
  // Plain storage, set once: 0x3020 reads 00 and then the type.
  Store(kMcuType, 0);
  Store(kMcuType + 1, kora.mcuType);
}

}  // namespace winsim
