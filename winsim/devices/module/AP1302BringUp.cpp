// The AP1302's start: its boot-data stage, its bring-up by hand and the sensor window that opens.
#include <algorithm>
#include <array>
#include <set>

#include <winsim/Clock.h>

#include "AP1302.h"
#include "AP1302Registers.h"

namespace winsim {

namespace {

constexpr uint8_t kBootEeprom = 0x54;  // the boot data's EEPROM on the module's bus
constexpr uint16_t kErrorWhileStarting = 0x0001;
constexpr uint16_t kStageWhileStarting = 0x0002;

// A write to the advanced registers (the window, the start request and the configuration) keeps the processor
// busy for this device time, acknowledging nothing.
constexpr std::chrono::duration<double, std::milli> kAdvancedWriteTime{20};

constexpr uint32_t kGoBit = 0x1;
constexpr uint32_t kControlAddress = 8;
constexpr uint32_t kControlRead = 1;
constexpr uint32_t kControlError = 0x80;

struct ConfigWrite {
  uint16_t reg;
  uint32_t value;
};

// The configuration that brings the processor up by hand, in its order.
constexpr std::array<ConfigWrite, 11> kBringUp = {{
    {0xF038, 0x00200000},
    {0xE008, 0x0000078F},
    {0xF038, 0x002B0000},
    {0xE020, 0x04400201},
    {0xF038, 0x002A0000},
    {0xE000, 0x00000490},
    {0xE004, 0x0000069A},
    {0xE000, 0x0000049A},
    {0xF038, 0x00290000},
    {0xE014, 0x001E00EF},
    {0xE028, 0x001E00EF},
}};

bool IsHeaderVersion(uint8_t byte) { return byte == 2 || byte == 3; }

}  // namespace

I2cResult AP1302::Transfer(std::span<const uint8_t> write, std::span<uint8_t> read) {
  const auto now = Clock::now();
  // `busyUntil_` keeps the deadline as a count of steady-clock ticks so it fits an atomic. While
  // in reset or before the deadline, the address itself is not acknowledged.
  if (inReset_ || now < Clock::time_point(Clock::duration(busyUntil_.load()))) return {I2cStatus::kAddressNack, 0, 0};
  const I2cResult result = MemoryDevice::Transfer(write, read);
  // Only a pure write with at least one data byte counts, checked on its address's high byte. A
  // bare 2-byte address write or a write followed by a read does not make the processor busy.
  const bool advancedWrite = read.empty() && write.size() > 2 && write[0] >= ap1302::kAdvancedRegisters >> 8;
  if (advancedWrite && result.status == I2cStatus::kOk) {
    // Only an acknowledged write makes the processor busy, for 20 ms through DeviceTime, measured
    // from the start of this transfer.
    busyUntil_ = (now + DeviceTime(kAdvancedWriteTime)).time_since_epoch().count();
  }
  return result;
}

void AP1302::PowerUp(I2cBus& moduleBus) { Boot(settings_.bootStage, moduleBus); }

void AP1302::SetResetLine(bool high, I2cBus& moduleBus) {
  // `exchange` returns the previous state, so Boot runs only on a release after being held.
  // Setting the line high while already released does nothing.
  const bool wasHeld = inReset_.exchange(!high);
  // After a reset, the held stage applies only when it sticks; otherwise the stage comes from the
  // EEPROM again.
  if (wasHeld && high) Boot(settings_.bootStageSticks ? settings_.bootStage : std::nullopt, moduleBus);
}

// Reads the EEPROM's first byte as the processor's boot loader does, then starts afresh.
void AP1302::Boot(std::optional<uint16_t> heldStage, I2cBus& moduleBus) {
  // Writing address 0x0000 and reading one byte fetches EEPROM byte 0. This happens before
  // `Locked`, so the module's bus is never reached under the device's lock.
  const std::array<uint8_t, 2> start{};
  std::array<uint8_t, 1> version{};
  const bool header =
      moduleBus.WriteRead(kBootEeprom, start, version).status == I2cStatus::kOk && IsHeaderVersion(version[0]);
  Locked([&] {
    // A held stage wins; otherwise the stage is kBooted for a header version of 2 or 3, and 0
    // otherwise, including when the EEPROM does not answer.
    StoreWord(ap1302::kBootStage, heldStage.value_or(header ? ap1302::kBooted : 0));
    stageStuck_ = heldStage && settings_.bootStageSticks;
    // Start and bring-up progress are cleared, so a new start request is needed before the
    // bring-up counts.
    starting_ = false;
    bringUpWrites_ = 0;
    errorReadsLeft_ = 0;
    stageReadsLeft_ = 0;
  });
}

void AP1302::HookStart() {
  HookWord(ap1302::kChipId, {[this](uint16_t reg) {
                               // After a start request with 3 start reads, three reads answer 0
                               // and the fourth answers the id. With `startReadsLeft_` empty,
                               // every read answers 0.
                               if (!starting_ || (startReadsLeft_ && *startReadsLeft_ == 0)) return StoredWord(reg);
                               if (startReadsLeft_) --*startReadsLeft_;
                               return uint16_t{0};
                             },
                             nullptr, true});
  HookWord(ap1302::kStartRequest, {nullptr, [this](uint16_t reg, uint16_t value) {
                                     StoreWord(reg, value);
                                     // Other values are stored without effect. The start value
                                     // also restarts the bring-up count from its first step.
                                     if (value == ap1302::kStartValue) {
                                       starting_ = true;
                                       startReadsLeft_ = settings_.startReads;
                                       bringUpWrites_ = 0;
                                     }
                                     return true;
                                   }});
}

void AP1302::HookStatus() {
  // `countdown` builds a read hook over a pointer to a counter member. While the counter is above
  // zero it decrements and answers `starting`; at zero the hook answers the stored word.
  const auto countdown = [this](uint32_t AP1302::*left, uint16_t starting) {
    return [this, left, starting](uint16_t reg) {
      if (this->*left == 0) return StoredWord(reg);
      --(this->*left);
      return starting;
    };
  };
  HookWord(ap1302::kError, {countdown(&AP1302::errorReadsLeft_, kErrorWhileStarting), nullptr});
  HookWord(ap1302::kBootStage, {countdown(&AP1302::stageReadsLeft_, kStageWhileStarting), nullptr});
}

// The 32-bit registers the bring-up writes act when their last byte arrives.
void AP1302::HookBringUp() {
  // The set drops the repeated 0xF038 and 0xE000 entries, so each of the seven distinct registers
  // gets exactly one hook.
  std::set<uint16_t> registers;
  for (const ConfigWrite& write : kBringUp) registers.insert(write.reg);
  for (const uint16_t at : registers) {
    // The hook sits on the low word, so it fires when the 32-bit value's last byte arrives. A
    // write that stops at the high word is only stored.
    WordHook hook{nullptr, [this](uint16_t low, uint16_t value) {
                    StoreWord(low, value);
                    const auto reg = static_cast<uint16_t>(low - 2);
                    // Before the processor is up, every write here feeds the bring-up count. Once
                    // up, a write to GO with bit 0 set runs a transfer. Writes to the other
                    // registers still reach BringUpWrite, which then returns at once.
                    if (reg != ap1302::kWindowGo || !Up()) {
                      BringUpWrite(reg, StoredLong(reg));
                    } else if ((value & kGoBit) != 0) {
                      RunWindowTransfer();
                    }
                    return true;
                  }};
    if (at == ap1302::kWindowGo) hook.read = [this](uint16_t) { return WindowGoStatus(); };
    HookWord(static_cast<uint16_t>(at + 2), hook);
  }
}

void AP1302::BringUpWrite(uint16_t reg, uint32_t value) {
  if (!starting_ || Up()) return;
  const auto next = [&](std::size_t step) { return kBringUp[step].reg == reg && kBringUp[step].value == value; };
  // A matching write advances the count; a mismatch restarts at 1 if it matches the first step,
  // else at 0. For example, after three steps, writing 0xF038 0x00200000 leaves the count at 1.
  bringUpWrites_ = next(bringUpWrites_) ? bringUpWrites_ + 1 : (next(0) ? 1 : 0);
  if (!Up()) return;
  // On reaching the last step, the error countdown begins. Unless the stage sticks, the stage is
  // stored as 0 and its countdown begins too.
  errorReadsLeft_ = settings_.errorReads;
  if (stageStuck_) return;
  StoreWord(ap1302::kBootStage, 0);
  stageReadsLeft_ = settings_.stageReads;
}

bool AP1302::Up() const { return bringUpWrites_ == kBringUp.size(); }

uint32_t AP1302::StoredLong(uint16_t reg) const {
  // The words 0x0000 at `reg` and 0x078F at `reg + 2` give 0x0000078F.
  return static_cast<uint32_t>(StoredWord(reg)) << 16 | StoredWord(static_cast<uint16_t>(reg + 2));
}

void AP1302::StoreLong(uint16_t reg, uint32_t value) {
  StoreWord(reg, static_cast<uint16_t>(value >> 16));
  StoreWord(static_cast<uint16_t>(reg + 2), static_cast<uint16_t>(value));
}

uint16_t AP1302::WindowGoStatus() {
  const uint16_t stored = StoredWord(ap1302::kWindowGo + 2);
  // Only GO's low word is consulted. Before the processor is up, with bit 0 clear, or with no
  // countdown, a read answers the stored word.
  if (!Up() || (stored & kGoBit) == 0 || !windowBusyLeft_) return stored;
  if (*windowBusyLeft_ > 0) {
    --*windowBusyLeft_;
    return stored;
  }
  // Once the countdown is spent, both words of GO are cleared, so later reads find bit 0 clear.
  StoreLong(ap1302::kWindowGo, 0);
  return 0;
}

// An I2C master's transfer: 8 sends the register address to the sensor, 1 reads the word at its register pointer.
void AP1302::RunWindowTransfer() {
  windowBusyLeft_ = settings_.windowBusyReads;
  const uint32_t control = StoredLong(ap1302::kWindowControl);
  const auto sid = static_cast<uint8_t>(StoredLong(ap1302::kWindowSensor));
  // The sensor register's low byte is the 8-bit address form, so shifting right by one gives the
  // bus address.
  const auto address = static_cast<uint8_t>(sid >> 1);
  uint32_t status = control;
  if (control == kControlAddress) {
    // Only the low word of the sensor register is sent, as two big-endian bytes.
    const uint16_t reg = StoredWord(ap1302::kWindowRegister + 2);
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    sensorBus_.Write(address, bytes);
    // The address step reports 0 whatever the sensor's answer.
    status = 0;
  } else if (control == kControlRead) {
    std::array<uint8_t, 2> bytes{};
    // A failed read stores 0. The two bytes fill the low half of 0xE010 and the high half is zero.
    if (sensorBus_.Read(address, bytes).status != I2cStatus::kOk) bytes = {};
    StoreLong(ap1302::kWindowValue, static_cast<uint32_t>(bytes[0] << 8 | bytes[1]));
  }
  // A fault matches only the exact control word and the 8-bit sensor address. Bit 7 is then added,
  // so a faulty address step reads 0x80 and a faulty read 0x81.
  const bool faulty =
      std::any_of(settings_.windowFaults.begin(), settings_.windowFaults.end(),
                  [&](const SimWindowFault& fault) { return fault.control == control && fault.sid == sid; });
  // Control words other than 8 and 1 move nothing and read back unchanged, apart from any fault
  // bit.
  StoreLong(ap1302::kWindowControl, faulty ? status | kControlError : status);
}

}  // namespace winsim
