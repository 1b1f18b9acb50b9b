// The AP1302 image signal processor: acting registers, the sensor transfer engine and the sensors behind it.
#include "AP1302.h"

#include <algorithm>
#include <array>

#include "AP1302Registers.h"
#include "ModuleRegisters.h"

namespace winsim {

namespace {

constexpr uint16_t kOperationRead = 2;
constexpr uint16_t kOperationWrite = 1;

}  // namespace

AP1302::AP1302(const SimI2cDevice& description)
    : MemoryDevice(WithTwoByteRegisters(description, "AP1302")), settings_(description.ap1302.value_or(SimAP1302{})) {
  standby_ = settings_.standby;
  for (const SimImageSensor& sensor : settings_.sensors) {
    // Descriptions give the 8-bit address form, while the bus is keyed by the 7-bit address. For
    // example, sid 0x6C attaches at 0x36.
    sensorBus_.Attach(static_cast<uint8_t>(sensor.sid >> 1), std::make_shared<ImageSensor>(sensor));
  }
  StoreWord(ap1302::kChipId, settings_.chipId);
  // Every hook is installed here in the constructor, before the device is shared, as SetHook
  // requires.
  HookStart();
  HookStatus();
  HookBringUp();
  HookLive();
  HookGeometry();
  HookWorkMode();
  HookTransferEngine();
  HookResets();
  HookTimestamp();
}

void AP1302::HookWord(uint16_t reg, WordHook hook) {
  Hook high;
  Hook low;
  if (hook.read) {
    // A high-byte read calls the word hook once and latches its low byte. A two-byte read
    // therefore gets both halves of one value even if the value changes between bytes, as the
    // frame counter can.
    high.read = [this, reg, read = hook.read](uint32_t) {
      const uint16_t word = read(reg);
      readLatch_ = {reg, static_cast<uint8_t>(word)};
      return static_cast<uint8_t>(word >> 8);
    };
    low.read = [this, reg, read = hook.read](uint32_t) {
      // A low byte read alone, or after another register's high byte, calls the hook again and
      // takes the low byte of that fresh value.
      const bool latched = readLatch_ && readLatch_->first == reg;
      const uint8_t value = latched ? readLatch_->second : static_cast<uint8_t>(read(reg));
      readLatch_.reset();
      return value;
    };
  }
  if (hook.readOnly) {
    // Both bytes refuse, so a write to a read-only word NACKs at its first data byte.
    high.write = ReadOnly().write;
    low.write = ReadOnly().write;
  } else if (hook.write) {
    high.write = [this, reg](uint32_t, uint8_t value) {
      // The high byte is only held here; nothing is stored until the low byte arrives.
      writeLatch_ = {reg, value};
      return true;
    };
    low.write = [this, reg, write = hook.write](uint32_t, uint8_t value) {
      // A low byte written alone combines with the stored high byte. For example, writing 0x80 to
      // a word storing 0x0312 hands the hook 0x0380.
      const uint8_t highByte = writeLatch_ && writeLatch_->first == reg ? writeLatch_->second : Stored(reg);
      writeLatch_.reset();
      // The word hook's return value decides whether the low byte is acknowledged.
      return write(reg, static_cast<uint16_t>(highByte << 8 | value));
    };
  }
  SetHook(reg, std::move(high));
  // `reg` must be even: `reg` takes the high byte and `reg + 1` the low byte.
  SetHook(reg + 1u, std::move(low));
}

// The bytes 0x12 at `reg` and 0x34 at `reg + 1` give 0x1234.
uint16_t AP1302::StoredWord(uint16_t reg) const { return static_cast<uint16_t>(Stored(reg) << 8 | Stored(reg + 1u)); }

void AP1302::StoreWord(uint16_t reg, uint16_t value) {
  Store(reg, static_cast<uint8_t>(value >> 8));
  Store(reg + 1u, static_cast<uint8_t>(value));
}

void AP1302::SetStream(std::optional<Stream> stream) {
  // Hooks read the stream under the device's lock, so this lock is always taken second.
  std::lock_guard lock(streamMutex_);
  stream_ = stream;
}

std::optional<AP1302::Stream> AP1302::CurrentStream() const {
  std::lock_guard lock(streamMutex_);
  return stream_;
}

std::shared_ptr<ImageSensor> AP1302::Sensor(uint8_t sid) const {
  // The cast yields null both when nothing sits at the address and when the device there is not an
  // ImageSensor.
  return std::dynamic_pointer_cast<ImageSensor>(sensorBus_.Find(static_cast<uint8_t>(sid >> 1)));
}

bool AP1302::SensorRead(uint8_t sid, uint16_t reg, uint16_t& value) {
  const std::array<uint8_t, 2> address{static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  std::array<uint8_t, 2> data{};
  // The register address is sent big-endian and two bytes are read back. Any status other than kOk
  // leaves `value` untouched and returns false.
  if (sensorBus_.WriteRead(static_cast<uint8_t>(sid >> 1), address, data).status != I2cStatus::kOk) return false;
  value = static_cast<uint16_t>(data[0] << 8 | data[1]);
  return true;
}

bool AP1302::SensorWrite(uint8_t sid, uint16_t reg, uint16_t value) {
  const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                                     static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return sensorBus_.Write(static_cast<uint8_t>(sid >> 1), bytes).status == I2cStatus::kOk;
}

void AP1302::HookLive() {
  // The loop runs twice, with half 0 and 2, so both words of the 32-bit current exposure mirror
  // the matching words of the exposure.
  for (uint16_t half = 0; half < 4; half += 2) {
    HookWord(ap1302::kCurrentExposure + half,
             {[this, half](uint16_t) { return StoredWord(ap1302::kExposure + half); }, nullptr});
  }
  HookWord(ap1302::kCurrentGain, {[this](uint16_t) { return StoredWord(ap1302::kGain); }, nullptr});
  HookWord(ap1302::kFrameCount, {[this](uint16_t reg) {
                                   const std::optional<Stream> stream = CurrentStream();
                                   // Without a stream, or with a non-positive interval, the
                                   // counter reads its stored word.
                                   if (!stream || stream->interval.count() <= 0) return StoredWord(reg);
                                   // Counting starts from the later of the stream's start and the
                                   // last frame-count reset. For example, 100 ms with a 33 ms
                                   // interval gives 3 frames, read as 0x0300.
                                   const auto since = Clock::now() - std::max(stream->start, frameCountStart_);
                                   const auto frames = std::max<int64_t>(since / stream->interval, 0);
                                   // Only the low 8 bits of the count are kept, placed in the high
                                   // byte, so 300 frames (0x12C) reads 0x2C00.
                                   return static_cast<uint16_t>((frames & 0xFF) << 8);
                                 },
                                 nullptr});
}

void AP1302::HookGeometry() {
  for (const uint16_t reg : {ap1302::kWidth, ap1302::kHeight, ap1302::kFormat}) {
    // A single hook body serves all three registers and picks its answer by `r`.
    HookWord(reg, {[this](uint16_t r) {
                     const std::optional<Stream> stream = CurrentStream();
                     if (!stream) return StoredWord(r);
                     if (r == ap1302::kWidth) return static_cast<uint16_t>(stream->width);
                     return r == ap1302::kHeight ? static_cast<uint16_t>(stream->height) : FormatCode(stream->fourCC);
                   },
                   nullptr});
  }
}

void AP1302::HookWorkMode() {
  HookWord(ap1302::kWorkMode, {[this](uint16_t reg) {
                                 // The standby bit of a read always mirrors `standby_`; the other
                                 // bits come from the stored word.
                                 const uint16_t stored = StoredWord(reg) & ~ap1302::kStandbyBit;
                                 return static_cast<uint16_t>(stored | (standby_ ? ap1302::kStandbyBit : 0));
                               },
                               [this](uint16_t reg, uint16_t value) {
                                 StoreWord(reg, value);
                                 // The wake request is stored as written and only clears standby,
                                 // and only when `settings_.wakes` allows it. Any other value sets
                                 // `standby_` from its standby bit.
                                 if (value != ap1302::kWakeRequest) {
                                   standby_ = (value & ap1302::kStandbyBit) != 0;
                                 } else if (settings_.wakes) {
                                   standby_ = false;
                                 }
                                 return true;
                               }});
}

void AP1302::HookTransferEngine() {
  HookWord(ap1302::kTransferCommand, {[this](uint16_t) { return TransferStatus(); },
                                      [this](uint16_t reg, uint16_t value) {
                                        StoreWord(reg, value);
                                        // The operation runs during this write itself; the busy
                                        // bits only shape what later reads of this register see.
                                        if ((value & ap1302::kBusyBits) != 0) StartTransfer(value);
                                        return true;
                                      }});
}

uint16_t AP1302::TransferStatus() {
  const uint16_t status = StoredWord(ap1302::kTransferCommand);
  // With `busyReadsLeft_` empty, busy bits stay for good, including busy bits stored by other
  // means. With a count of 2, two reads answer busy and the third clears the bits and answers
  // idle.
  if ((status & ap1302::kBusyBits) == 0 || !busyReadsLeft_) return status;
  if (*busyReadsLeft_ > 0) {
    --*busyReadsLeft_;
    return status;
  }
  busyReadsLeft_.reset();
  StoreWord(ap1302::kTransferCommand, status & ~ap1302::kBusyBits);
  return StoredWord(ap1302::kTransferCommand);
}

void AP1302::StartTransfer(uint16_t command) {
  busyReadsLeft_ = settings_.transferBusyReads;
  // Only operations 2 and 1 act; other values in the low bits start the busy countdown but move
  // nothing.
  const uint16_t operation = command & ap1302::kBusyBits;
  if (operation == kOperationRead) {
    uint16_t value = 0;
    // The source word's low byte is the sensor's 8-bit address, and the value register names the
    // sensor register. A sensor that does not answer yields 0.
    if (!SensorRead(static_cast<uint8_t>(StoredWord(ap1302::kTransferSource)), StoredWord(ap1302::kTransferValue),
                    value))
      value = 0;
    // Masking with 0xFFFE makes the destination even, so the value lands as a whole word. It is
    // stored directly, bypassing that register's hooks.
    StoreWord(StoredWord(ap1302::kTransferRegister) & 0xFFFE, value);
  } else if (operation == kOperationWrite) {
    // The write's result is not checked, so the engine reports idle afterwards either way.
    SensorWrite(static_cast<uint8_t>(StoredWord(ap1302::kTransferTarget)), StoredWord(ap1302::kTransferRegister),
                StoredWord(ap1302::kTransferValue));
  }
}

void AP1302::HookResets() {
  HookWord(ap1302::kResets, {nullptr, [this](uint16_t reg, uint16_t value) {
                               const auto now = Clock::now();
                               // Both bits may come in one write, in which case both start points
                               // take the same `now`.
                               if ((value & ap1302::kResetTimestamp) != 0) timestampStart_ = now;
                               if ((value & ap1302::kResetFrameCount) != 0) frameCountStart_ = now;
                               // The reset bits are dropped from the stored word, so they read
                               // back as clear while the other bits keep their written values.
                               StoreWord(reg, value & ~(ap1302::kResetTimestamp | ap1302::kResetFrameCount));
                               return true;
                             }});
}

void AP1302::HookTimestamp() {
  for (uint32_t i = 0; i < 8; ++i) {
    // These are byte hooks, not a word hook: only a read of the first byte takes a new sample, and
    // bytes 1 to 7 answer from the latch. An 8-byte read from the first byte is therefore one
    // consistent sample.
    SetHook(ap1302::kTimestamp + i, {[this](uint32_t r) {
                                       if (r == ap1302::kTimestamp)
                                         timestampLatch_ = TimestampBytes(Clock::now() - timestampStart_);
                                       return timestampLatch_[r - ap1302::kTimestamp];
                                     },
                                     nullptr});
  }
}

}  // namespace winsim
