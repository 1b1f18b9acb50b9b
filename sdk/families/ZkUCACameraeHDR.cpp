// The AP1302's eHDR controls: their two support tests, encodings and cross checks.
#include "CheckRange.h"
#include "Logger.h"
#include "UCBEncodings.h"
#include "ZkUCACamera.h"

namespace {

// The mode and the numbers word are gated by product ID; the ratios and ATM values are gated by
// IseHDRSupported.
constexpr uint16_t kMode = 0x52DE;
constexpr uint16_t kAtmWeight = 0x532E;
constexpr uint16_t kAtmMax = 0x5342;
constexpr uint16_t kNumbers = 0x71EA;
constexpr uint16_t kRatioMin = 0x71EC;
constexpr uint16_t kRatioMax = 0x71EE;

// The only two mode words accepted: 0x0001 is reported as value 0 and 0x7FFF as value 1.
constexpr uint16_t kModeOn = 0x0001;
constexpr uint16_t kModeOff = 0x7FFF;
// The numbers word packs the minimum in bits 0-2 and the maximum in bits 3-5: 0x0021 holds minimum
// 1 and maximum 4.
constexpr uint16_t kMinimumBits = 0x0007;
constexpr uint16_t kMaximumBits = 0x0038;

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

// The mode and exposure numbers answer only on the two products that carry them.
bool ZkUCACamera::eHDRProduct(const char* function, const char* control) {
  const std::string pid = GetPIDString();
  // Only PID strings equal to 0821 or 0822 pass; any other device logs the unsupported error, and
  // the caller returns -1 before touching a register.
  if (pid.size() == 4 && (pid == "0821" || pid == "0822")) return true;
  LogError("[{}][{}] {} is not supported on this device.", function, __LINE__, control);
  return false;
}

bool ZkUCACamera::eHDRCapable(const char* function, const char* control) {
  // Same error line as eHDRProduct, but here IseHDRSupported makes the decision.
  if (IseHDRSupported()) return true;
  LogError("[{}][{}] {} is not supported on this device.", function, __LINE__, control);
  return false;
}

int ZkUCACamera::ReadNumbers(uint16_t& word) { return AP1302I2CRead(kNumbers, word); }

int ZkUCACamera::ReadAtmRegister(uint16_t reg, double& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeAtm(word);
  return 0;
}

int ZkUCACamera::ReadRatioRegister(uint16_t reg, int& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeRatio(word);
  return 0;
}

int ZkUCACamera::GeteHDRMode(int& value, int& autoFlag) {
  constexpr const char* kFunction = "ZkUCACamera::GeteHDRMode";
  if (!eHDRProduct(kFunction, kModeControl)) return -1;
  uint16_t word = 0;
  if (AP1302I2CRead(kMode, word) != 0) return -1;
  // Any word other than the two mode values is logged and fails instead of being mapped.
  if (word != kModeOn && word != kModeOff) {
    LogError("[{}][{}] Invalid eHDR mode value: 0x{:04X}", kFunction, __LINE__, word);
    return -1;
  }
  value = word == kModeOn ? 0 : 1;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRMode(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRMode";
  if (!eHDRProduct(kFunction, kModeControl)) return -1;
  if (!CheckRange(value, 0, 1, kModeControl, kFunction, __LINE__)) return -1;
  // Value 0 writes 0x0001 and value 1 writes 0x7FFF, the same mapping the getter reads.
  return AP1302I2CWrite(kMode, value == 0 ? kModeOn : kModeOff);
}

int ZkUCACamera::GeteHDRMinimum(int& value, int& autoFlag) {
  if (!eHDRProduct("ZkUCACamera::GeteHDRMinimum", kMinimumControl)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  value = Minimum(numbers);
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRMinimum(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRMinimum";
  if (!eHDRProduct(kFunction, kMinimumControl)) return -1;
  uint16_t numbers = 0;
  // The numbers word is read before the range check, so a read failure is reported even for an
  // out-of-range value.
  if (ReadNumbers(numbers) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Min Number", kFunction, __LINE__)) return -1;
  // The minimum may equal the stored maximum but not exceed it.
  if (value > Maximum(numbers)) {
    LogError("[{}][{}] eHDR Exposure Min Number can't set value {} upper than eHDR Exposure Max Number value {}",
             kFunction, __LINE__, value, Maximum(numbers));
    return -1;
  }
  // Only bits 0-2 change: with 0x0021 and value 3, (0x0021 & ~0x0007) | 3 = 0x0023.
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((numbers & ~kMinimumBits) | value));
}

int ZkUCACamera::GeteHDRMaximum(int& value, int& autoFlag) {
  if (!eHDRProduct("ZkUCACamera::GeteHDRMaximum", kMaximumControl)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  value = Maximum(numbers);
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRMaximum(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRMaximum";
  if (!eHDRProduct(kFunction, kMaximumControl)) return -1;
  uint16_t numbers = 0;
  if (ReadNumbers(numbers) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Max Number", kFunction, __LINE__)) return -1;
  // The new maximum is checked against the minimum stored on the device.
  if (value < Minimum(numbers)) {
    LogError("[{}][{}] eHDR Exposure Max Number can't set value {} lower than eHDR Exposure Min Number value {}",
             kFunction, __LINE__, value, Minimum(numbers));
    return -1;
  }
  // 0xFFC7 clears bits 3-5 and keeps the rest: with 0x0021 and value 2, 0x0001 | (2 << 3) =
  // 0x0011.
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((numbers & 0xFFC7) | value << 3));
}

int ZkUCACamera::GeteHDRRatioMin(int& value, int& autoFlag) {
  if (!eHDRCapable("ZkUCACamera::GeteHDRRatioMin", kRatioMinControl)) return -1;
  if (ReadRatioRegister(kRatioMin, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRRatioMin(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRRatioMin";
  if (!eHDRCapable(kFunction, kRatioMinControl)) return -1;
  // Each ratio setter checks against the other ratio as read from the device, so moving both above
  // the old range means setting the maximum first: from 4..8 to 16..32, set the maximum to 32 and
  // then the minimum to 16, since a minimum of 16 against a stored maximum of 8 fails.
  if (!CheckRange(value, 1, 128, kRatioMinControl, kFunction, __LINE__)) return -1;
  int maximum = 0;
  if (ReadRatioRegister(kRatioMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogError("[{}][{}] eHDR Ratio Min ({}) cannot exceed eHDR Ratio Max ({})", kFunction, __LINE__, value, maximum);
    return -1;
  }
  // EncodeRatio and DecodeRatio carry the value to and from the register word.
  return AP1302I2CWrite(kRatioMin, EncodeRatio(value));
}

int ZkUCACamera::GeteHDRRatioMax(int& value, int& autoFlag) {
  if (!eHDRCapable("ZkUCACamera::GeteHDRRatioMax", kRatioMaxControl)) return -1;
  if (ReadRatioRegister(kRatioMax, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRRatioMax(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRRatioMax";
  if (!eHDRCapable(kFunction, kRatioMaxControl)) return -1;
  if (!CheckRange(value, 1, 128, kRatioMaxControl, kFunction, __LINE__)) return -1;
  int minimum = 0;
  if (ReadRatioRegister(kRatioMin, minimum) != 0) return -1;
  if (value < minimum) {
    LogError("[{}][{}] eHDR Ratio Max ({}) cannot be less than eHDR Ratio Min ({})", kFunction, __LINE__, value,
             minimum);
    return -1;
  }
  return AP1302I2CWrite(kRatioMax, EncodeRatio(value));
}

int ZkUCACamera::GeteHDRAtmWeight(double& value, int& autoFlag) {
  if (!eHDRCapable("ZkUCACamera::GeteHDRAtmWeight", kAtmWeightControl)) return -1;
  if (ReadAtmRegister(kAtmWeight, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRAtmWeight(double value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRAtmWeight";
  if (!eHDRCapable(kFunction, kAtmWeightControl)) return -1;
  // The weight's own range is 0..4, checked before the stored maximum is read; lowering the
  // maximum below the stored weight needs the weight lowered first.
  if (!CheckRange(value, 0.0, 4.0, kAtmWeightControl, kFunction, __LINE__)) return -1;
  double maximum = 0;
  if (ReadAtmRegister(kAtmMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogError("[{}][{}] eHDR ATM Weight ({}) cannot exceed eHDR ATM Max ({})", kFunction, __LINE__, value, maximum);
    return -1;
  }
  return AP1302I2CWrite(kAtmWeight, EncodeAtm(value));
}

int ZkUCACamera::GeteHDRAtmMax(double& value, int& autoFlag) {
  if (!eHDRCapable("ZkUCACamera::GeteHDRAtmMax", kAtmMaxControl)) return -1;
  if (ReadAtmRegister(kAtmMax, value) != 0) return -1;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SeteHDRAtmMax(double value) {
  constexpr const char* kFunction = "ZkUCACamera::SeteHDRAtmMax";
  if (!eHDRCapable(kFunction, kAtmMaxControl)) return -1;
  // The maximum's own range is 1..8, so a weight of 0 is allowed but a maximum of 0 is not.
  if (!CheckRange(value, 1.0, 8.0, kAtmMaxControl, kFunction, __LINE__)) return -1;
  double weight = 0;
  if (ReadAtmRegister(kAtmWeight, weight) != 0) return -1;
  if (value < weight) {
    LogError("[{}][{}] eHDR ATM Max ({}) cannot be less than eHDR ATM Weight ({})", kFunction, __LINE__, value, weight);
    return -1;
  }
  return AP1302I2CWrite(kAtmMax, EncodeAtm(value));
}
