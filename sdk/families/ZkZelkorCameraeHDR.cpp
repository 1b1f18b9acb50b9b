// The module camera's eHDR controls in the AP1302's registers: their support tests, encodings and cross checks.
#include <fmt/format.h>

#include "CheckRange.h"
#include "Logger.h"
#include "UCBEncodings.h"
#include "ZkZelkorCamera.h"

namespace {

// These are the AP1302 register addresses of the eHDR controls, reached only through AP1302I2CRead
// and AP1302I2CWrite.
constexpr uint16_t kMode = 0x52DE;
constexpr uint16_t kAtmWeight = 0x532E;
constexpr uint16_t kAtmMax = 0x5342;
constexpr uint16_t kNumbers = 0x71EA;
constexpr uint16_t kRatioMin = 0x71EC;
constexpr uint16_t kRatioMax = 0x71EE;

// The mode register is expected to hold one of these two words, and any other reading is reported
// as invalid. On means exported 0, off means exported 1.
constexpr uint16_t kModeOn = 0x0001;
constexpr uint16_t kModeOff = 0x7FFF;
// The exposure numbers share one register: the minimum in bits 0–2 and the maximum in bits 3–5.
// For example, 0x0021 means minimum 1 and maximum 4.
constexpr uint16_t kMinimumBits = 0x0007;
constexpr uint16_t kMaximumBits = 0x0038;

// These control names are used in the support and range messages.
constexpr const char* kModeControl = "eHDR Mode";
constexpr const char* kMinimumControl = "eHDR Min Number";
constexpr const char* kMaximumControl = "eHDR Max Number";
constexpr const char* kRatioMinControl = "eHDR Ratio Min";
constexpr const char* kRatioMaxControl = "eHDR Ratio Max";
constexpr const char* kAtmWeightControl = "eHDR ATM Weight";
constexpr const char* kAtmMaxControl = "eHDR ATM Max";

int Minimum(uint16_t numbers) { return numbers & kMinimumBits; }
int Maximum(uint16_t numbers) { return (numbers & kMaximumBits) >> 3; }

}  // namespace

// Without a family description, the gate fails silently and leaves `function` empty. Otherwise
// `function` becomes "<className>::<operation>" before any test, so later messages can use it. The
// PID test applies only when both `modeOrNumbers` and the family's `modeByProduct` are true.
bool ZkZelkorCamera::eHDRGate(const char* operation, const char* control, std::string& function, bool modeOrNumbers) {
  const eHDRFamily* family = eHDR();
  if (family == nullptr) return false;
  function = fmt::format("{}::{}", family->className, operation);
  if ((modeOrNumbers && family->modeByProduct) ? IseHDRProduct() : IseHDRSupported()) return true;
  LogErrorAt(function, "{} is not supported on this device.", control);
  return false;
}

// The mode and exposure numbers of the families that test by product answer only on the two that carry them.
bool ZkZelkorCamera::IseHDRProduct() const {
  // Only an exact PID of "0821" or "0822" counts here. Unlike IseHDRSupported, neither the
  // interface type nor the device name is consulted.
  const std::string pid = GetPIDString();
  return pid.size() == 4 && (pid == "0821" || pid == "0822");
}

// The minimum and maximum setters and getters all read this single shared register.
int ZkZelkorCamera::ReadNumbers(uint16_t& word) { return AP1302I2CRead(kNumbers, word); }

// `value` is only replaced after a successful read; the word is decoded with DecodeAtm.
int ZkZelkorCamera::ReadAtm(uint16_t reg, double& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeAtm(word);
  return 0;
}

int ZkZelkorCamera::ReadRatio(uint16_t reg, int& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeRatio(word);
  return 0;
}

// The register's sense is inverted relative to the exported value: kModeOn reads as 0 and kModeOff
// as 1. The auto flag is always 0.
int ZkZelkorCamera::GeteHDRMode(int& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRMode", kModeControl, function, true)) return -1;
  uint16_t word = 0;
  if (AP1302I2CRead(kMode, word) != 0) return -1;
  if (word != kModeOn && word != kModeOff) {
    LogErrorAt(function, "Invalid eHDR mode value: 0x{:04X}", word);
    return -1;
  }
  value = word == kModeOn ? 0 : 1;
  autoFlag = 0;
  return 0;
}

// Only 0 and 1 pass the range check. A value of 0 writes 0x0001 and a value of 1 writes 0x7FFF.
int ZkZelkorCamera::SeteHDRMode(int value) {
  std::string function;
  if (!eHDRGate("SeteHDRMode", kModeControl, function, true)) return -1;
  if (!CheckRange(value, 0, 1, kModeControl, function)) return -1;
  return AP1302I2CWrite(kMode, value == 0 ? kModeOn : kModeOff);
}

int ZkZelkorCamera::GeteHDRMinimum(int& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRMinimum", kMinimumControl, function, true)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  value = Minimum(numbers);
  autoFlag = 0;
  return 0;
}

// The register is read before the range check, so a failed read returns -1 even for an
// out-of-range value. The other bits are kept: numbers 0x0021 with value 3 become 0x0023.
int ZkZelkorCamera::SeteHDRMinimum(int value) {
  std::string function;
  if (!eHDRGate("SeteHDRMinimum", kMinimumControl, function, true)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Min Number", function)) return -1;
  if (value > Maximum(numbers)) {
    LogErrorAt(function, "eHDR Exposure Min Number can't set value {} upper than eHDR Exposure Max Number value {}",
               value, Maximum(numbers));
    return -1;
  }
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((numbers & ~kMinimumBits) | value));
}

int ZkZelkorCamera::GeteHDRMaximum(int& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRMaximum", kMaximumControl, function, true)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  value = Maximum(numbers);
  autoFlag = 0;
  return 0;
}

// The new maximum must lie between 1 and 4 and be at least the current minimum. For example,
// numbers 0x0021 with value 2 become 0x0011, giving minimum 1 and maximum 2.
int ZkZelkorCamera::SeteHDRMaximum(int value) {
  std::string function;
  if (!eHDRGate("SeteHDRMaximum", kMaximumControl, function, true)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Max Number", function)) return -1;
  if (value < Minimum(numbers)) {
    LogErrorAt(function, "eHDR Exposure Max Number can't set value {} lower than eHDR Exposure Min Number value {}",
               value, Minimum(numbers));
    return -1;
  }
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((numbers & ~kMaximumBits) | value << 3));
}

// The ratio is decoded with DecodeRatio, and `value` is untouched when the read fails.
int ZkZelkorCamera::GeteHDRRatioMin(int& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRRatioMin", kRatioMinControl, function)) return -1;
  if (ReadRatio(kRatioMin, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

// The new minimum is compared with the ratio maximum now in the register. To move both upwards,
// for example from 8–16 to 32–64, set the maximum first.
int ZkZelkorCamera::SeteHDRRatioMin(int value) {
  std::string function;
  if (!eHDRGate("SeteHDRRatioMin", kRatioMinControl, function)) return -1;
  if (!CheckRange(value, 1, 128, kRatioMinControl, function)) return -1;
  int maximum = 0;
  if (ReadRatio(kRatioMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogErrorAt(function, "eHDR Ratio Min ({}) cannot exceed eHDR Ratio Max ({})", value, maximum);
    return -1;
  }
  return AP1302I2CWrite(kRatioMin, EncodeRatio(value));
}

int ZkZelkorCamera::GeteHDRRatioMax(int& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRRatioMax", kRatioMaxControl, function)) return -1;
  if (ReadRatio(kRatioMax, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

// The new maximum is checked against the current minimum. To move both downwards, set the minimum
// first.
int ZkZelkorCamera::SeteHDRRatioMax(int value) {
  std::string function;
  if (!eHDRGate("SeteHDRRatioMax", kRatioMaxControl, function)) return -1;
  if (!CheckRange(value, 1, 128, kRatioMaxControl, function)) return -1;
  int minimum = 0;
  if (ReadRatio(kRatioMin, minimum) != 0) return -1;
  if (value < minimum) {
    LogErrorAt(function, "eHDR Ratio Max ({}) cannot be less than eHDR Ratio Min ({})", value, minimum);
    return -1;
  }
  return AP1302I2CWrite(kRatioMax, EncodeRatio(value));
}

int ZkZelkorCamera::GeteHDRAtmWeight(double& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRAtmWeight", kAtmWeightControl, function)) return -1;
  if (ReadAtm(kAtmWeight, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

// The weight must lie between 0 and 4 and must not exceed the ATM maximum now in the register.
// `eHDR()` is non-null here because the gate passed, and its message is formatted at run time with
// the value and then the maximum.
int ZkZelkorCamera::SeteHDRAtmWeight(double value) {
  std::string function;
  if (!eHDRGate("SeteHDRAtmWeight", kAtmWeightControl, function)) return -1;
  if (!CheckRange(value, 0.0, 4.0, kAtmWeightControl, function)) return -1;
  double maximum = 0;
  if (ReadAtm(kAtmMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogErrorSpelled(function, fmt::runtime(eHDR()->atmWeightExceeds), value, maximum);
    return -1;
  }
  return AP1302I2CWrite(kAtmWeight, EncodeAtm(value));
}

int ZkZelkorCamera::GeteHDRAtmMax(double& value, int& autoFlag) {
  std::string function;
  if (!eHDRGate("GeteHDRAtmMax", kAtmMaxControl, function)) return -1;
  if (ReadAtm(kAtmMax, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

// The maximum must lie between 1 and 8 and must not fall below the current weight. For example,
// with a weight of 2.5, a maximum of 2.0 is refused.
int ZkZelkorCamera::SeteHDRAtmMax(double value) {
  std::string function;
  if (!eHDRGate("SeteHDRAtmMax", kAtmMaxControl, function)) return -1;
  if (!CheckRange(value, 1.0, 8.0, kAtmMaxControl, function)) return -1;
  double weight = 0;
  if (ReadAtm(kAtmWeight, weight) != 0) return -1;
  if (value < weight) {
    LogErrorAt(function, "eHDR ATM Max ({}) cannot be less than eHDR ATM Weight ({})", value, weight);
    return -1;
  }
  return AP1302I2CWrite(kAtmMax, EncodeAtm(value));
}
